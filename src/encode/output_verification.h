#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace korva {

class AppContext;

// What the probe of a finished output says against what the encode should have made.
struct OutputCheck {
    bool verified = false;           // a video stream, lasting as expected within max(1 s, 2 %)
    bool shorter = false;            // lasts clearly less than expected
    std::optional<double> seconds;   // how long the output's video lasts
    std::optional<double> expected;  // how long it should last
    int subtitle_streams = 0;        // how many subtitle streams it holds
    QString why;                     // what failed, when not verified
};

// Checks an output from its full probe: its main video stream's length (the
// container's only when the stream gives none) against `expected_seconds`,
// which is absent when it cannot be verified.
OutputCheck check_output(const QJsonObject& output_probe, std::optional<double> expected_seconds);

// "⚠️ Output not verified: a.mp4 (why)" for an output that was not verified; empty otherwise.
QString not_verified_warning(const OutputCheck& check, const QString& file);

// "⚠️ Output is shorter than expected (…)" for a short output; empty otherwise.
QString short_output_warning(const OutputCheck& check, const QString& file);

// What an encode of a source whose video lasts `source_seconds` (as
// `get_video_duration` reads it) should last with the clip settings as they are now.
std::optional<double> expected_duration(const AppContext& ctx, std::optional<double> source_seconds);

}  // namespace korva
