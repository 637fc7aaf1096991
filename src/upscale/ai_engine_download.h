#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace korva {

class AppContext;

// The environment variable that holds the expected SHA-256 of `archive`
// (e.g. KORVA_AI_ENGINE_SHA256_LINUX for realesrgan-linux.zip).
QString ai_engine_digest_variable(const QString& archive);

// The expected SHA-256 of `archive` in lower-case hexadecimal: the environment
// variable when set, else the digest the program was built with. Nothing, with
// the reason in `error`, when neither holds a valid digest.
std::optional<QByteArray> ai_engine_expected_sha256(const QString& archive, QString* error);

// Downloads this system's engine archive, checks its digest, unpacks it into the
// engine folder and makes the engine executable. Reports through message boxes
// and status-log lines; runs on the calling thread until it is done.
void download_ai_engine(AppContext& ctx);

}  // namespace korva
