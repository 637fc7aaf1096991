#pragma once

#include "media/probe.h"
#include "upscale/ai_models.h"

#include <QString>

#include <optional>

namespace korva {

class AppContext;
struct VideoChoice;

// What the frame pipeline needs to know about one file.
struct AiJob {
    QString source;
    QString output_folder;
    QString output_path;
    ProbeSummary source_info;
    qint64 source_size = 0;
    std::optional<double>* duration_out = nullptr;  // receives the source's duration when given
};

// Upscales a video frame by frame with the AI engine and encodes the result.
// Returns the final output path on success.
std::optional<QString> ai_upscale_and_encode_via_frames(AppContext& ctx, const AiJob& job, const VideoChoice& video);

// The frame-extraction pre-filter for an AI profile ("" for none).
QString ai_prefilter(const QString& profile);

// Bytes the frames of one file may take on disk (source frames and upscaled frames as uncompressed images).
qint64 ai_frames_size_bound(double seconds, double fps, int width, int height, int scale);

}  // namespace korva
