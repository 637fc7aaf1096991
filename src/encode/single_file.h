#pragma once

#include <QString>

#include <optional>

namespace korva {

class AppContext;

// Outcome of one file: done (ok, output), skipped (ok, no output) or failed (not ok).
struct EncodeOutcome {
    bool ok = false;
    std::optional<QString> output;
    // How long an output this run wrote should last; absent for an output that was already there.
    std::optional<double> expected_seconds;

    static EncodeOutcome done(const QString& path, std::optional<double> expected = std::nullopt)
    {
        return {true, path, expected};
    }
    static EncodeOutcome skipped() { return {true, std::nullopt, std::nullopt}; }
    static EncodeOutcome failed() { return {false, std::nullopt, std::nullopt}; }
};

// Encodes one source into its output folder with the settings as they stand
// now. Never replaces an existing file: ffmpeg writes a partial file that only
// takes the output's name once the encode has succeeded.
EncodeOutcome encode_one_file(AppContext& ctx, const QString& source, const QString& destination);

}  // namespace korva
