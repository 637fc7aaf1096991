/*
 * Works out where an AI engine lives on disk and whether it is installed. Paths build on each
 * other: root beside the program, then engine and platform folder, then the executable. The
 * download code uses the same functions, so the installer and the check agree on the location.
 */
#include "upscale/ai_engine.h"

#include "core/app_context.h"
#include "core/paths.h"
#include "core/system_name.h"
#include "services/service_config.h"

#include <QDir>
#include <QFileInfo>

namespace korva {

QString ai_engine_base_url()
{
    return service_base_url() + QStringLiteral("/korva_ai_engines");
}

// The result must match the platform keys of AI_ENGINE_ARCHIVES exactly, capitals included.
QString _ai_engine_platform_name(const QString& os)
{
    if (is_windows(os))
        return QStringLiteral("Windows");
    if (is_mac(os))
        return QStringLiteral("Darwin");
    return QStringLiteral("Linux");
}

QString _ai_engine_root_dir(const AppContext& ctx)
{
    // A launch path of /opt/app/run gives /opt/app/ai_engines.
    return QFileInfo(ctx.tools.launch_path).absoluteDir().filePath(QStringLiteral("ai_engines"));
}

QString _ai_engine_dir(const AppContext& ctx, const QString& engine)
{
    // With that root, RealESRGAN on Linux gives /opt/app/ai_engines/RealESRGAN/linux.
    return QDir(_ai_engine_root_dir(ctx))
        .filePath(engine + QLatin1Char('/') + _ai_engine_platform_name(ctx.os_name).toLower());
}

std::optional<QString> _ai_engine_binary_path(const AppContext& ctx, const QString& engine)
{
    // Only this exact spelling has a known executable; for another name ai_engine_installed()
    // answers false.
    if (engine != QLatin1String("RealESRGAN"))
        return std::nullopt;
    const QString name = is_windows(ctx.os_name) ? QStringLiteral("realesrgan-ncnn-vulkan.exe")
                                                 : QStringLiteral("realesrgan-ncnn-vulkan");
    return QDir(_ai_engine_dir(ctx, engine)).filePath(name);
}

bool ai_engine_installed(const AppContext& ctx, const QString& engine)
{
    const std::optional<QString> binary = _ai_engine_binary_path(ctx, engine);
    if (!binary)
        return false;
    if (is_windows(ctx.os_name))
        return QFileInfo(*binary).isFile();
    return is_executable_file(*binary);
}

bool ensure_ai_engine(AppContext& ctx, const QString& engine)
{
    if (ai_engine_installed(ctx, engine))
        return true;
    ctx.view().show_message(MessageKind::Warning, QStringLiteral("AI Engine"),
                            QStringLiteral(
                                "AI upscaling is enabled, but the engine is not installed.\n\n"
                                "Please open the Upscaling tab and click 'Download / Update AI Engine…' first."));
    // Nothing is downloaded here; the caller has to go on without the engine.
    return false;
}

}  // namespace korva
