#pragma once

#include <QString>
#include <QStringList>

namespace korva {

struct JobSettings;
struct ProbeSummary;

// The video choices an encode reads once (per file, or per batch run).
struct VideoChoice {
    QString encoder;
    QString preset;
    QString resolution;
    QString framerate;
    QString crf;  // quality as whole-number text

    static VideoChoice read(const JobSettings& settings);
};

// What the commands need to know of a source's picture: its pixel format and
// size, as its summary probe told them; empty or 0 when it did not.
struct SourcePicture {
    QString pix_fmt;
    int width = 0;
    int height = 0;

    static SourcePicture of(const ProbeSummary& summary);
};

// What the subtitle handling adds to a batch encode.
struct SubtitleArgs {
    QStringList inputs;       // "-sub_charenc" "UTF-8" "-i" {file}, per embedded file
    QStringList stream_args;  // maps, codecs and metadata of the embedded files
    QString burn_filter;      // "subtitles='…'" when a subtitle is burned in
    bool remove = false;      // "-sn"
    QStringList given;        // the subtitle files handed to ffmpeg (not part of the vector)
};

// The part of each input an encode keeps, as the clip settings ask for it once
// corrected: a start before 0 becomes 0, an end before the start becomes the start.
struct ClipRange {
    bool on = false;   // the clip settings are in effect
    double start = 0;  // seconds, never negative
    double end = 0;    // seconds; 0 for the input's end, else never before `start`

    bool trims_start() const { return on && start > 0; }
    bool trims_end() const { return on && end != 0 && end > start; }
};
ClipRange clip_range(const JobSettings& settings);

// "-ss"/"-to" pairs trimming the input, or nothing.
QStringList clip_args(const ClipRange& clip);

// The step where a file's encode begins: the corrected range is written back
// into the clip settings (the user sees the corrected values afterwards) and
// returned. Nothing is written while the clip settings are off.
ClipRange settle_clip_range(JobSettings& settings);

// clip_args of the settled range: like settle_clip_range, it writes the
// corrected start and end back into the clip settings.
QStringList _get_clip_args(JobSettings& settings);

// "-an", or codec, bit rate, sample rate, channels and any "-af" filters; Opus is
// asked of libopus at a rate and bit rate it takes (see audio_choice.h).
QStringList audio_block(const JobSettings& settings);
// "-c:v", the encoder and its speed and quality in the encoder's own terms:
// x264/x265 and the hardware encoders take "-preset" and "-crf" as chosen;
// SVT-AV1 takes its numbered presets and its own CRF scale; VP9 takes a
// "-cpu-used" speed and constant quality with "-b:v 0".
QStringList video_block(const VideoChoice& video);
// The pixel format an encode asks for, or empty to keep the source's: 4:2:0
// 8-bit for H.264 and VP9, and for H.265 and AV1 too unless the source has
// more than 8 bits, which then stay (4:2:0 10-bit). A source already 4:2:0
// 8-bit, or whose format is unknown, is left as it is.
QString output_pixel_format(const QString& encoder, const QString& source_pix_fmt);
// 1.5 → "1.5", 2 → "2.0": shortest form with at least one digit after the point.
QString format_volume(double volume);

// The builders below read the settings and change nothing: no settings, files,
// probes or log lines. The input is trimmed to `clip_range(settings)`.

// Both add what the output format and the source's picture need to make a file
// that plays everywhere, and only where it is needed: constant frames for a
// frame-rate change in formats where "-r" alone retimes, the HEVC tag players
// look for, a pixel format players take, even sizes for a source of odd size
// kept at its own size, and the device and upload step of VAAPI encoders.

// Vector of the single-file encode; `filter_chain` is the upscale chain ("-vf" when not empty).
QStringList build_single_file_vector(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video,
                                     const QString& source, const QString& filter_chain, const QString& output,
                                     const SourcePicture& picture = {});

// Vector of the folder batch run, with scaling to the chosen resolution and the subtitle arguments.
QStringList build_batch_vector(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video,
                               const QString& source, const SubtitleArgs& subtitles, const QString& output,
                               const SourcePicture& picture = {});

// What the output format asks of the video beyond the video block: its HEVC tag.
QStringList format_video_args(const JobSettings& settings, const VideoChoice& video);
// "-fps_mode" "cfr" (where the format needs it) and "-r", or nothing for "Original".
QStringList frame_rate_args(const JobSettings& settings, const VideoChoice& video);

// The debug line the batch run writes before starting ffmpeg.
QString running_command_line(const QStringList& vector);

}  // namespace korva
