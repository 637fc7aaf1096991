#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace korva {

// The environment variable that pins the SHA-256 of `archive`
// (e.g. KORVA_AI_ENGINE_SHA256_LINUX for realesrgan-linux.zip).
QString ai_engine_digest_variable(const QString& archive);

// The SHA-256 of `archive` pinned in the environment, else at build time, in
// lower-case hexadecimal. Nothing with an empty `error` when none is pinned;
// nothing with the reason in `error` when the pinned text is no digest.
std::optional<QByteArray> ai_engine_pinned_sha256(const QString& archive, QString* error);

// Where the service publishes the digest of the archive at `archive_url`.
QString published_digest_url(const QString& archive_url);

// The digest in a published digest file, in lower-case hexadecimal: one line of
// 64 hexadecimal digits, optionally followed by white space and a file name (as
// sha256sum writes it). Nothing when the text is not of that form.
std::optional<QByteArray> parse_published_sha256(const QByteArray& text);

}  // namespace korva
