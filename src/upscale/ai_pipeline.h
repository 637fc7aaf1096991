#pragma once

#include "media/probe.h"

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
};

// Upscales a video frame by frame with the AI engine and encodes the result.
// Returns the final output path on success.
std::optional<QString> ai_upscale_and_encode_via_frames(AppContext& ctx, const AiJob& job, const VideoChoice& video);

}  // namespace korva
