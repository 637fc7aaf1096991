#pragma once

#include <QString>
#include <QStringList>

namespace korva {

struct JobSettings;

// The video choices an encode reads once (per file, or per batch run).
struct VideoChoice {
    QString encoder;
    QString preset;
    QString resolution;
    QString framerate;
    QString crf;  // quality as whole-number text

    static VideoChoice read(const JobSettings& settings);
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
QStringList video_block(const VideoChoice& video);
// 1.5 → "1.5", 2 → "2.0": shortest form with at least one digit after the point.
QString format_volume(double volume);

// The builders below read the settings and change nothing: no settings, files,
// probes or log lines. The input is trimmed to `clip_range(settings)`.

// Vector of the single-file encode; `filter_chain` is the upscale chain ("-vf" when not empty).
QStringList build_single_file_vector(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video,
                                     const QString& source, const QString& filter_chain, const QString& output);

// Vector of the folder batch run, with scaling to the chosen resolution and the subtitle arguments.
QStringList build_batch_vector(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video,
                               const QString& source, const SubtitleArgs& subtitles, const QString& output);

// The debug line the batch run writes before starting ffmpeg.
QString running_command_line(const QStringList& vector);

}  // namespace korva
