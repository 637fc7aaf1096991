#pragma once

#include <QString>

#include <optional>

namespace korva {

// Percent of `duration` reached by the "time=" field of an ffmpeg status line
// (capped at 100), or nothing when the line has no such field or the duration is unknown.
std::optional<double> progress_percent(const QString& line, std::optional<double> duration);

// Seconds reached by the "time=" field of an ffmpeg status line, or nothing.
std::optional<double> progress_seconds(const QString& line);

// The "speed=" field of an ffmpeg status line ("speed=1.5x" → 1.5), or nothing
// ("speed=N/A", no field).
std::optional<double> progress_speed(const QString& line);

}  // namespace korva
