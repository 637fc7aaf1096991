#pragma once

#include "core/folder_run_results.h"
#include "core/job_settings.h"
#include "core/logger.h"
#include "core/run_monitor.h"
#include "core/run_state.h"
#include "core/run_view.h"
#include "core/time_limits.h"

#include <QString>

namespace korva {

struct ToolPaths {
    QString launch_path;  // the running executable (engine folder, updater)
    QString base_dir;
    QString ffmpeg;
    QString ffprobe;
    QString ffplay;
};

// What core operations work with: the settings, the run state, the tool
// paths, the operating system's name and the view port. Owned by the
// front end (the window or the console), never by core code.
class AppContext {
public:
    explicit AppContext(QString os_name);
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    const QString os_name;
    ToolPaths tools;
    QString version = QStringLiteral("Unknown");  // from current_version.txt
    bool offline = false;
    QString latest_version;

    JobSettings settings;
    RunState run;
    RunMonitor monitor;               // where the active run stands, for the front ends
    FolderRunResults folder_results;  // the last folder run, file by file
    Logger logger;
    TimeLimits limits;

    // Where window updates go; a do-nothing view until a front end attaches one.
    RunView& view() const;
    void attach_view(RunView* view) { logger.attach(view); }

    void log(const QString& message) const { logger.log(message); }
    void debug(const QString& message) const { logger.debug(message); }
};

// Finds the tools in `base_dir` for this context's system.
void locate_tools(AppContext& ctx, const QString& base_dir);

// The fatal start-up problem, or an empty text when ffprobe is usable.
QString ffprobe_problem(const AppContext& ctx);

}  // namespace korva
