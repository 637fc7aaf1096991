#pragma once

#include <QString>

namespace korva {

struct JobSettings;

// The "-vf" chain that brings a video to `resolution` with the FFmpeg upscaling
// settings; empty for "Original" and for AI mode (the frame pipeline scales itself).
QString build_upscale_filters(const JobSettings& settings, const QString& resolution);

}  // namespace korva
