#pragma once

#include "encode/output_verification.h"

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
    // What the output this run wrote should be (its length, codec, size, frame rate).
    OutputExpectation expected;
    // Why it failed, as the tool said it, when it did.
    QString cause;

    // An output this run wrote.
    static EncodeOutcome encoded_to(const QString& path, const OutputExpectation& expected)
    {
        return {true, path, true, expected, {}};
    }
    // An output that was already there.
    static EncodeOutcome existing(const QString& path) { return {true, path, false, {}, {}}; }
    static EncodeOutcome skipped() { return {true, std::nullopt, false, {}, {}}; }
    static EncodeOutcome failed(const QString& cause = {}) { return {false, std::nullopt, false, {}, cause}; }
};

// Encodes one source into its output folder with the settings as they stand
// now. Never replaces an existing file: ffmpeg writes a partial file that only
// takes the output's name once the encode has succeeded.
EncodeOutcome encode_one_file(AppContext& ctx, const QString& source, const QString& destination);

}  // namespace korva
