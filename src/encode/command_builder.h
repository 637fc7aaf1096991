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

// "-ss"/"-to" pairs trimming the input, or nothing. Also writes the corrected
// start and end back into the clip settings.
QStringList _get_clip_args(JobSettings& settings);

// "-an", or codec, bit rate, sample rate, channels and any "-af" filters; Opus is
// asked of libopus at a rate and bit rate it takes (see audio_choice.h).
QStringList audio_block(const JobSettings& settings);
QStringList video_block(const VideoChoice& video);
// 1.5 → "1.5", 2 → "2.0": shortest form with at least one digit after the point.
QString format_volume(double volume);

// Vector of the single-file encode; `filter_chain` is the upscale chain ("-vf" when not empty).
QStringList build_single_file_vector(const QString& ffmpeg, JobSettings& settings, const VideoChoice& video,
                                     const QString& source, const QString& filter_chain, const QString& output);

// Vector of the folder batch run, with scaling to the chosen resolution and the subtitle arguments.
QStringList build_batch_vector(const QString& ffmpeg, JobSettings& settings, const VideoChoice& video,
                               const QString& source, const SubtitleArgs& subtitles, const QString& output);

// The debug line the batch run writes before starting ffmpeg.
QString running_command_line(const QStringList& vector);

}  // namespace korva
