#pragma once

// A program folder of its own for engine installs, with the view recording what
// the user sees.
#include "core/app_context.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "upscale/ai_engine.h"
#include "upscale/ai_engine_download.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

namespace korva::test {

inline QJsonObject text_member(const QString& name, const QString& text)
{
    return {{"name", name}, {"text", text}};
}

inline QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QByteArray sha256_of(const QString& path)
{
    return QCryptographicHash::hash(read_file(path), QCryptographicHash::Sha256).toHex();
}

struct Install {
    QTemporaryDir dir;
    AppContext ctx;
    RecordingView view;

    explicit Install(const QString& os = "Linux") : ctx(os)
    {
        ctx.attach_view(&view);
        QDir().mkpath(dir.filePath("app"));
        ctx.tools.launch_path = dir.filePath("app/korva-encoder");
    }
    ~Install() { ctx.attach_view(nullptr); }

    QString app() const { return dir.filePath("app"); }
    QString root() const { return dir.filePath("app/ai_engines"); }
    QString binary() const { return *_ai_engine_binary_path(ctx, "RealESRGAN"); }
    QString archive() const { return AI_ENGINE_ARCHIVES["RealESRGAN"][_ai_engine_platform_name(ctx.os_name)]; }

    // Runs the download against `base_url` with `digest` pinned as the archive's digest.
    bool download(const QString& base_url, const QByteArray& digest, const EngineDownloadLimits& limits = {})
    {
        ScopedEnv service("KORVA_SERVICE_URL", base_url.toUtf8());
        ScopedEnv expected(ai_engine_digest_variable(archive()).toLatin1().constData(), digest);
        return download_ai_engine(ctx, limits);
    }
    // Runs the download with nothing pinned: the published digest counts.
    bool download_published(const QString& base_url, const EngineDownloadLimits& limits = {})
    {
        return download(base_url, QByteArray(), limits);
    }
};

}  // namespace korva::test
