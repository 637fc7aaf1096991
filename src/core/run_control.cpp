/*
 * Carries out pause and stop requests by setting flags in ctx.run and logging a line; no process
 * is touched here.
 */
#include "core/run_control.h"

#include "core/app_context.h"

namespace korva {

void toggle_pause(AppContext& ctx)
{
    const bool now_paused = !ctx.run.paused.load();
    ctx.run.paused = now_paused;
    // The monitor times pauses itself, so it must get the same state as the flag.
    ctx.monitor.set_paused(now_paused);
    ctx.log(now_paused ? QStringLiteral("⏸️ Paused") : QStringLiteral("▶️ Resumed"));
}

void soft_stop(AppContext& ctx)
{
    ctx.run.stopping = true;
    ctx.log(QStringLiteral("🛑 Stopping after current file..."));
    // A paused file cannot finish, so the soft stop alone would seem to hang.
    if (ctx.run.paused)
        ctx.log(
            QStringLiteral("⏸️ The run is paused: press Resume to let the current file finish, or Force Stop to "
                           "end it now."));
}

void force_stop(AppContext& ctx)
{
    if (!ctx.view().ask_yes_no(QStringLiteral("Force Stop"),
                               QStringLiteral("Are you sure you want to force stop immediately?")))
        return;
    force_stop_now(ctx);
}

void force_stop_now(AppContext& ctx)
{
    ctx.run.force_stopping = true;
    ctx.log(QStringLiteral("💥 Force stopping immediately..."));
}

}  // namespace korva
