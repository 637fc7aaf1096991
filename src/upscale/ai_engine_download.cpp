#include "upscale/ai_engine_download.h"

#include "app/app_context.h"
#include "app/system_name.h"
#include "services/http_client.h"
#include "upscale/ai_engine.h"
#include "upscale/zip_extract.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <memory>
#include <system_error>

// Digests that ship with a release; empty means "set the environment variable".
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

// The engine is a program the encoder starts later: never unpack an archive of
// unknown origin. A release ships one digest per archive.
struct ArchiveDigest {
    const char* archive;
    const char* variable;
    const char* built_in;
};

constexpr ArchiveDigest ARCHIVE_DIGESTS[] = {
    {"realesrgan-win64.zip", "KORVA_AI_ENGINE_SHA256_WINDOWS", KORVA_AI_ENGINE_SHA256_WINDOWS_DEFAULT},
    {"realesrgan-linux.zip", "KORVA_AI_ENGINE_SHA256_LINUX", KORVA_AI_ENGINE_SHA256_LINUX_DEFAULT},
    {"realesrgan-macos.zip", "KORVA_AI_ENGINE_SHA256_MACOS", KORVA_AI_ENGINE_SHA256_MACOS_DEFAULT},
};

// No engine archive comes anywhere near this; a bigger body is not an engine.
constexpr qint64 MAX_ARCHIVE_BYTES = qint64(4) << 30;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

bool is_sha256_hex(const QByteArray& text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Copies the body into `path`, hashing it on the way.
bool save_body(HttpResponse& response, const QString& path, QByteArray* digest, QString* error)
{
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("could not write %1: %2").arg(native(path), file.errorString());
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    for (;;) {
        const std::optional<QByteArray> piece = response.read(error);
        if (!piece)
            return false;
        if (piece->isEmpty())
            break;
        total += piece->size();
        if (total > MAX_ARCHIVE_BYTES) {
            *error = QStringLiteral("the archive is larger than %1 bytes").arg(MAX_ARCHIVE_BYTES);
            return false;
        }
        hash.addData(*piece);
        if (file.write(*piece) != piece->size()) {
            *error = QStringLiteral("could not write %1: %2").arg(native(path), file.errorString());
            return false;
        }
    }
    if (!file.flush()) {
        *error = QStringLiteral("could not write %1: %2").arg(native(path), file.errorString());
        return false;
    }
    file.close();
    *digest = hash.result().toHex();
    return true;
}

}  // namespace

QString ai_engine_digest_variable(const QString& archive)
{
    for (const ArchiveDigest& d : ARCHIVE_DIGESTS) {
        if (archive == QLatin1String(d.archive))
            return QString::fromLatin1(d.variable);
    }
    QString name = QFileInfo(archive).completeBaseName().toUpper();
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() || c.unicode() > 0x7f)
            c = QLatin1Char('_');
    }
    return QStringLiteral("KORVA_AI_ENGINE_SHA256_") + name;
}

std::optional<QByteArray> ai_engine_expected_sha256(const QString& archive, QString* error)
{
    const QString variable = ai_engine_digest_variable(archive);
    QByteArray value = qgetenv(variable.toLatin1().constData()).trimmed().toLower();
    if (value.isEmpty()) {
        for (const ArchiveDigest& d : ARCHIVE_DIGESTS) {
            if (archive == QLatin1String(d.archive))
                value = QByteArray(d.built_in).trimmed().toLower();
        }
    }
    if (value.isEmpty()) {
        *error = QStringLiteral("no SHA-256 digest is configured for %1 (set %2)").arg(archive, variable);
        return std::nullopt;
    }
    if (!is_sha256_hex(value)) {
        *error = QStringLiteral("the SHA-256 digest configured for %1 is not 64 hexadecimal digits (%2)")
                     .arg(archive, variable);
        return std::nullopt;
    }
    return value;
}

void download_ai_engine(AppContext& ctx)
{
    RunView& view = ctx.view();
    const QString engine = ctx.settings.upscale_ai_engine.get();
    const QString platform = _ai_engine_platform_name(ctx.os_name);

    const auto by_engine = AI_ENGINE_ARCHIVES.constFind(engine);
    if (by_engine == AI_ENGINE_ARCHIVES.constEnd()) {
        view.show_message(MessageKind::Error, QStringLiteral("AI Engine"),
                          QStringLiteral("No archive mapping defined for engine: %1").arg(engine));
        return;
    }
    const auto by_platform = by_engine->constFind(platform);
    if (by_platform == by_engine->constEnd()) {
        view.show_message(MessageKind::Error, QStringLiteral("AI Engine"),
                          QStringLiteral("No archive available for platform: %1").arg(platform));
        return;
    }
    const QString archive = *by_platform;
    const QString url = ai_engine_base_url() + QLatin1Char('/') + archive;

    const auto download_failed = [&](const QString& reason) {
        view.show_message(MessageKind::Error, QStringLiteral("AI Engine Download"),
                          QStringLiteral("Download failed: ") + reason);
        ctx.log(QStringLiteral("❌ AI engine download failed: ") + reason);
    };

    QString reason;
    const std::optional<QByteArray> expected = ai_engine_expected_sha256(archive, &reason);
    if (!expected) {
        download_failed(reason);
        return;
    }
    const QString root = _ai_engine_root_dir(ctx);
    if (!QDir().mkpath(root)) {
        download_failed(QStringLiteral("could not create folder %1").arg(native(root)));
        return;
    }

    ctx.log(QStringLiteral("⬇️ Downloading AI engine (%1) from:\n%2").arg(engine, url));
    const QString temp = QDir(root).filePath(archive);
    std::unique_ptr<HttpResponse> response;
    try {
        response = safe_urlopen(url, 15.0);
    } catch (const ServerUnavailable& e) {
        view.show_message(MessageKind::Error, QStringLiteral("AI Engine Download"),
                          QStringLiteral("Server error: ") + e.message());
        ctx.log(QStringLiteral("❌ AI engine download failed: ") + e.message());
        return;
    }
    QByteArray digest;
    const bool saved = save_body(*response, temp, &digest, &reason);
    response.reset();
    if (!saved) {
        download_failed(reason);
        return;
    }
    if (digest != *expected) {
        QFile::remove(temp);
        download_failed(QStringLiteral("the SHA-256 digest of %1 is %2, expected %3")
                            .arg(archive, QString::fromLatin1(digest), QString::fromLatin1(*expected)));
        return;
    }

    ctx.log(QStringLiteral("📦 Extracting %1 ...").arg(native(temp)));
    const bool extracted = extract_zip(temp, _ai_engine_dir(ctx, engine), &reason);
    QFile::remove(temp);
    if (!extracted) {
        view.show_message(MessageKind::Error, QStringLiteral("AI Engine Download"),
                          QStringLiteral("Extract failed: ") + reason);
        ctx.log(QStringLiteral("❌ AI engine extract failed: ") + reason);
        return;
    }

    const QString binary = _ai_engine_binary_path(ctx, engine).value_or(_ai_engine_dir(ctx, engine));
    if (!is_windows(ctx.os_name)) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(fs::path(QFile::encodeName(binary).toStdString()),
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
        if (ec) {
            ctx.log(QStringLiteral("⚠️ Could not chmod AI engine binary: %1: %2")
                        .arg(QString::fromLocal8Bit(ec.message().c_str()), native(binary)));
        }
    }
    ctx.log(QStringLiteral("✅ AI engine installed at: %1").arg(native(binary)));
    view.show_message(MessageKind::Info, QStringLiteral("AI Engine"),
                      QStringLiteral("AI engine downloaded and installed successfully."));
}

}  // namespace korva
