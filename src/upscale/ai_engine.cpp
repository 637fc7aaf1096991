#include "upscale/ai_engine.h"

#include "app/app_context.h"

namespace korva {

// Engine installation is not available yet: the engine always counts as missing.
std::optional<QString> _ai_engine_binary_path(const AppContext&, const QString&)
{
    return std::nullopt;
}

bool ai_engine_installed(const AppContext&, const QString&)
{
    return false;
}

bool ensure_ai_engine(AppContext& ctx, const QString& engine)
{
    if (ai_engine_installed(ctx, engine))
        return true;
    ctx.view().show_message(MessageKind::Warning, QStringLiteral("AI Engine"),
                            QStringLiteral("AI upscaling is enabled, but the engine is not installed.\n\n"
                                           "Please open the Upscaling tab and click 'Download / Update AI Engine…' first."));
    return false;
}

}  // namespace korva
