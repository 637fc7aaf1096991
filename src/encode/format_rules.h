#pragma once

#include <QString>
#include <QStringList>

namespace korva {

struct JobSettings;

// What each output format can hold, in one table that the run, the command
// line and the window read: a choice it cannot hold is refused before
// anything runs, with the reason, instead of failing on every file.
struct FormatRules {
    QString format;          // "mp4", "mkv", …
    QStringList video;       // the video codecs it holds, as ffprobe names them
    QStringList audio;       // the audio codec choices it holds ("aac", "mp3", "opus", "copy")
    QString subtitle_codec;  // what embedded subtitles are written as; empty when it holds none
    // Whether "-r" alone would retime frames instead of converting them, so a
    // frame-rate change also needs constant frames ("-fps_mode cfr").
    bool needs_constant_frames = false;
    QString hevc_tag;  // the codec tag HEVC video needs to play everywhere; empty for ffmpeg's own
};

// The rules of an output format (case and blanks ignored); nullptr for one the program does not offer.
const FormatRules* format_rules(const QString& format);

// The video codec an encoder makes, as ffprobe names it ("h264", "hevc", "av1",
// "vp9"); empty for an encoder the program does not know.
QString video_codec_of(const QString& encoder);

// The encoders offered only where this ffmpeg has them (found in its encoder listing).
const QStringList& optional_encoders();
// Takes out of the encoder choices the optional encoders that are not among
// `ffmpeg_encoders` (an encoder listing's names); the chosen one stays chosen.
void keep_encoders_ffmpeg_has(JobSettings& settings, const QStringList& ffmpeg_encoders);

// Why the settings cannot make a file that plays, in a sentence naming what to
// change; empty when they can. Reads the format, the encoder, the audio and the
// subtitle choices; asks no tool.
QString combination_problem(const JobSettings& settings);

}  // namespace korva
