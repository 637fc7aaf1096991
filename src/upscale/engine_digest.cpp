/*
 * Decides which SHA-256 an engine archive has to match and turns digest text from different places
 * into one form, 64 lower-case hexadecimal digits. A pin comes from an environment variable or,
 * when that is blank, from a macro fixed at build time; the published text is parsed separately.
 * Both routes go through the same digit test, and because both lower the case, results can be
 * compared byte for byte.
 */
#include "upscale/engine_digest.h"

#include <QFileInfo>

#include <algorithm>

// Digests that ship with a release; empty means "use the one the service publishes".
#ifndef KORVA_AI_ENGINE_SHA256_WINDOWS_DEFAULT
#define KORVA_AI_ENGINE_SHA256_WINDOWS_DEFAULT ""
#endif
#ifndef KORVA_AI_ENGINE_SHA256_LINUX_DEFAULT
#define KORVA_AI_ENGINE_SHA256_LINUX_DEFAULT ""
#endif
#ifndef KORVA_AI_ENGINE_SHA256_MACOS_DEFAULT
#define KORVA_AI_ENGINE_SHA256_MACOS_DEFAULT ""
#endif

namespace korva {

namespace {

struct ArchiveDigest {
    const char* archive;
    const char* variable;
    const char* built_in;
};

// An archive name has to equal an entry exactly, case included, to get its variable and built-in
// digest.
constexpr ArchiveDigest ARCHIVE_DIGESTS[] = {
    {"realesrgan-win64.zip", "KORVA_AI_ENGINE_SHA256_WINDOWS", KORVA_AI_ENGINE_SHA256_WINDOWS_DEFAULT},
    {"realesrgan-linux.zip", "KORVA_AI_ENGINE_SHA256_LINUX", KORVA_AI_ENGINE_SHA256_LINUX_DEFAULT},
    {"realesrgan-macos.zip", "KORVA_AI_ENGINE_SHA256_MACOS", KORVA_AI_ENGINE_SHA256_MACOS_DEFAULT},
};

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_sha256_hex(const QByteArray& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), is_hex_digit);
}

}  // namespace

QString ai_engine_digest_variable(const QString& archive)
{
    for (const ArchiveDigest& d : ARCHIVE_DIGESTS) {
        if (archive == QLatin1String(d.archive))
            return QString::fromLatin1(d.variable);
    }
    // "engine-v2.tar.gz" gives ENGINE-V2.TAR here and ENGINE_V2_TAR after the loop, since whatever
    // is not an ASCII letter or digit becomes an underscore.
    QString name = QFileInfo(archive).completeBaseName().toUpper();
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() || c.unicode() > 0x7f)
            c = QLatin1Char('_');
    }
    return QStringLiteral("KORVA_AI_ENGINE_SHA256_") + name;
}

std::optional<QByteArray> ai_engine_pinned_sha256(const QString& archive, QString* error)
{
    error->clear();
    const QString variable = ai_engine_digest_variable(archive);
    QByteArray value = qgetenv(variable.toLatin1().constData()).trimmed();
    // A variable holding just white space counts as unset and falls back to the built-in digest.
    if (value.isEmpty()) {
        for (const ArchiveDigest& d : ARCHIVE_DIGESTS) {
            if (archive == QLatin1String(d.archive))
                value = QByteArray(d.built_in).trimmed();
        }
    }
    if (value.isEmpty())
        return std::nullopt;
    // A pin that is no digest is a mistake to report, not a reason to trust the service instead.
    if (!is_sha256_hex(value)) {
        *error = QStringLiteral("the SHA-256 digest configured for %1 is not 64 hexadecimal digits (%2)")
                     .arg(archive, variable);
        return std::nullopt;
    }
    return value.toLower();
}

QString published_digest_url(const QString& archive_url)
{
    return archive_url + QStringLiteral(".sha256");
}

std::optional<QByteArray> parse_published_sha256(const QByteArray& text)
{
    const QByteArray line = text.trimmed();
    if (line.contains('\n') || line.contains('\r'))
        return std::nullopt;
    // A shorter line comes back whole and fails the length test; with 65 digits the last one fails
    // the white space test below.
    const QByteArray digest = line.left(64);
    if (!is_sha256_hex(digest))
        return std::nullopt;
    // What follows the digits is a name, set off by white space.
    if (line.size() > 64 && line[64] != ' ' && line[64] != '\t')
        return std::nullopt;
    return digest.toLower();
}

}  // namespace korva
