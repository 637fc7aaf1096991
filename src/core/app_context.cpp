/*
 * Builds the shared context, gives core code a view it can call at any time, and fills in and
 * checks the tool paths. Until a view is attached to the logger, calls land in a silent one, so
 * callers need no null check. locate_tools has to run before ffprobe_problem, which tests the
 * stored path.
 */
#include "core/app_context.h"

#include "core/paths.h"

namespace korva {

namespace {

class NullView final : public RunView {
public:
    void append_status(const QString&) override {}
    void append_debug(const QString&) override {}
    void append_history(const QString&) override {}
    void set_stats_text(const QString&) override {}
    void set_current_file(const QString&) override {}
    void set_progress(double, const QString&) override {}
    void set_progress_bar(double) override {}
    void set_total_progress(double, const QString&) override {}
    void refresh_queue_row(qint64) override {}
    void refresh_queue() override {}
    void show_message(MessageKind, const QString&, const QString&) override {}
    // With nobody to ask, the answer is no, so an action that needs consent does not get it.
    bool ask_yes_no(const QString&, const QString&) override { return false; }
};

}  // namespace

// os_name is declared before settings and so is initialised first; settings must read the member,
// because the parameter has been moved from by then.
AppContext::AppContext(QString os) : os_name(std::move(os)), settings(os_name) {}

RunView& AppContext::view() const
{
    static NullView null_view;
    RunView* v = logger.view();
    return v ? *v : null_view;
}

void locate_tools(AppContext& ctx, const QString& base_dir)
{
    ctx.tools.base_dir = base_dir;
    const auto [ffmpeg, ffprobe] = get_ffmpeg_paths(base_dir, ctx.os_name);
    ctx.tools.ffmpeg = ffmpeg;
    ctx.tools.ffprobe = ffprobe;
    ctx.tools.ffplay = get_ffplay_path(base_dir, ctx.os_name);
}

QString ffprobe_problem(const AppContext& ctx)
{
    if (is_executable_file(ctx.tools.ffprobe))
        return {};
    return QStringLiteral("ffprobe not found or not executable: %1").arg(ctx.tools.ffprobe);
}

}  // namespace korva
