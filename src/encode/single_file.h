#pragma once

#include <QString>

#include <optional>

namespace korva {

class AppContext;

// Outcome of one file: done (ok, output), skipped (ok, no output) or failed (not ok).
struct EncodeOutcome {
    bool ok = false;
    std::optional<QString> output;
    // This run wrote the output, so it is checked; false for an output that was already there.
    bool encoded = false;
    // How long the output this run wrote should last; absent when that is unknown.
    std::optional<double> expected_seconds;
    // Why it failed, as the tool said it, when it did.
    QString cause;

    // An output this run wrote.
    static EncodeOutcome encoded_to(const QString& path, std::optional<double> expected)
    {
        return {true, path, true, expected, {}};
    }
    // An output that was already there.
    static EncodeOutcome existing(const QString& path) { return {true, path, false, std::nullopt, {}}; }
    static EncodeOutcome skipped() { return {true, std::nullopt, false, std::nullopt, {}}; }
    static EncodeOutcome failed(const QString& cause = {}) { return {false, std::nullopt, false, std::nullopt, cause}; }
};

// Encodes one source into its output folder with the settings as they stand
// now. Never replaces an existing file: ffmpeg writes a partial file that only
// takes the output's name once the encode has succeeded.
EncodeOutcome encode_one_file(AppContext& ctx, const QString& source, const QString& destination);

}  // namespace korva
