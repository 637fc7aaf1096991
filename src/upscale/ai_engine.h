#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace korva {

class AppContext;

// Engine name, then platform name, to the archive the service offers for it.
inline const QMap<QString, QMap<QString, QString>> AI_ENGINE_ARCHIVES = {
    {QStringLiteral("RealESRGAN"),
     {{QStringLiteral("Windows"), QStringLiteral("realesrgan-win64.zip")},
      {QStringLiteral("Linux"), QStringLiteral("realesrgan-linux.zip")},
      {QStringLiteral("Darwin"), QStringLiteral("realesrgan-macos.zip")}}},
};

// The service folder that holds the archives (no trailing "/").
QString ai_engine_base_url();

// "Windows", "Darwin", or "Linux" for every other system.
QString _ai_engine_platform_name(const QString& os);

// "ai_engines" beside the program's launch path.
QString _ai_engine_root_dir(const AppContext& ctx);
// Engine root / engine name / platform name in lower case.
QString _ai_engine_dir(const AppContext& ctx, const QString& engine);
// The engine's executable in its folder; nothing for an engine without one.
std::optional<QString> _ai_engine_binary_path(const AppContext& ctx, const QString& engine);

// True when the engine's executable is installed beside the program: an existing
// regular file the user may execute (any such file on Windows). Looks at the
// disk on every call.
bool ai_engine_installed(const AppContext& ctx, const QString& engine);

// True when installed; otherwise warns the user ("AI Engine") and answers false.
// Called on a worker thread, which waits for the warning to be closed.
bool ensure_ai_engine(AppContext& ctx, const QString& engine);

}  // namespace korva
