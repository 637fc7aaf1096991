#pragma once

#include "encode/command_builder.h"

#include <QString>
#include <QStringList>

namespace korva {

// The ffmpeg commands of the AI frame pipeline. Like the other builders they
// read what they are given and change nothing.

// The image-sequence pattern of the frames in `folder` ("frame_%08d.png"); a
// "%" of the folder's path is doubled so it cannot start a placeholder.
QString ai_frame_pattern(const QString& folder);

// The source's frames as images in `frames_folder`, through `prefilter` ("-vf") when not empty.
QStringList ai_extract_frames_vector(const QString& ffmpeg, const ClipRange& clip, const QString& source,
                                     const QString& prefilter, const QString& frames_folder);

// The source's audio streams copied unchanged into `audio`.
QStringList ai_extract_audio_vector(const QString& ffmpeg, const ClipRange& clip, const QString& source,
                                    const QString& audio);

// What the final encode is made of.
struct AiFinalInputs {
    QString rate;           // the source's frame rate, as ffprobe gives it ("25/1")
    QString pixel_format;   // the source's pixel format, asked of the encoder
    QString frames_folder;  // the upscaled frames
    QString audio;          // the audio copied aside; empty when the audio is removed
};

// The encode of the upscaled frames (and the audio copied aside) into `output`.
QStringList ai_final_encode_vector(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video,
                                   const AiFinalInputs& inputs, const QString& output);

}  // namespace korva
