/*
 * Runs the start-up steps in order: tools are located before the version is read from
 * ctx.tools.base_dir, and the run's counters are reset only once ffprobe_problem reports nothing.
 */
#include "core/program_start.h"

#include "core/app_context.h"
#include "core/paths.h"

namespace korva {

QString prepare_program(AppContext& ctx, const QString& base_dir)
{
    locate_tools(ctx, base_dir);
    ctx.tools.launch_path = launch_path();
    QString why;
    ctx.version = load_version(ctx.tools.base_dir, &why);
    if (!why.isEmpty())
        ctx.debug(QStringLiteral("Version file: %1; using \"Unknown\".").arg(why));
    const QString problem = ffprobe_problem(ctx);
    if (!problem.isEmpty())
        return problem;
    ctx.run.reset_counters();
    ctx.run.suppress_custom_detection = false;
    return {};
}

}  // namespace korva
