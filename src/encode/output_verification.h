#pragma once

#include <QString>

#include <optional>

namespace korva {

class AppContext;

// Before anything of the source is deleted: the output must hold a video
// stream and last as long as expected, within max(1 s, 2 %). `why` says what failed.
bool verify_output(const AppContext& ctx, const QString& output, std::optional<double> expected_seconds,
                   QString* why = nullptr);

// What an encode of a source lasting `source_seconds` should last with the clip settings as they are now.
std::optional<double> expected_duration(const AppContext& ctx, std::optional<double> source_seconds);

}  // namespace korva
