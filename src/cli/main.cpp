// korva-encoder-cli: the queue on a console, for scripts, servers and batch farms.
#include "cli/cli_options.h"
#include "cli/cluster_plan.h"
#include "cli/cluster_run.h"
#include "cli/console_io.h"
#include "cli/console_view.h"
#include "cli/install_engine.h"
#include "cli/program_arguments.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "cli/stop_signals.h"
#include "core/app_context.h"
#include "core/paths.h"
#include "core/run_control.h"
#include "core/system_name.h"
#include "media/child_process.h"
#include "presets/preset_traces.h"
#include "queue/queue_filling.h"
#include "queue/run_starter.h"
#include "queue/snapshot_prober.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

using namespace korva;
using namespace korva::cli;

namespace {

// FILE... and --add-folder in the order given; neighbouring files go in as one choice.
void add_inputs(AppContext& ctx, SnapshotProber& prober, const std::vector<CliOptions::Input>& inputs)
{
    QStringList files;
    const auto flush_files = [&] {
        if (!files.isEmpty())
            queue_add_files(ctx, prober, files);
        files.clear();
    };
    for (const CliOptions::Input& input : inputs) {
        const QString path = QFileInfo(input.path).absoluteFilePath();
        if (input.folder) {
            flush_files();
            queue_add_folder(ctx, prober, path);
        } else {
            files << path;
        }
    }
    flush_files();
}

// Without files or folders given, the run takes the source folder: there must be one.
QString check_source_folder(const QString& setting)
{
    const QString folder = setting.trimmed();
    if (folder.isEmpty())
        return QStringLiteral("nothing to encode: give files, --add-folder FOLDER or --source FOLDER");
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("no such folder: %1").arg(folder);
    return {};
}

// How often the terminal's progress line is drawn again.
constexpr qint64 PROGRESS_REDRAW_MS = 250;

// Fills the queue, runs it to its end and answers the exit status.
int run_queue(AppContext& ctx, QueueManager& queue, const CliOptions& options, ConsoleView& view,
              StopSignals& stop_signals)
{
    RunStarter starter(ctx, queue);
    SnapshotProber prober(ctx, queue);
    add_inputs(ctx, prober, options.inputs);
    if (options.inputs.empty())
        starter.start_encoding_thread();
    else
        starter.start_queue_thread();

    // Signals that came while the queue was filled count for this run.
    StopControl stops(ctx, stop_signals);
    QElapsedTimer since_redraw;
    while (starter.busy()) {
        stops.poll();
        if (!since_redraw.isValid() || since_redraw.elapsed() >= PROGRESS_REDRAW_MS) {
            view.set_live_line(progress_line_text(ctx.monitor.snapshot(), ctx.run));
            since_redraw.start();
        }
        QThread::msleep(50);
    }
    starter.wait();
    view.clear_live_line();
    const int status = exit_status(ctx, queue);
    // The program ends now: probes taken ahead for items a stop left pending
    // are killed, not waited for.
    ctx.run.shutting_down = true;
    return status;
}

int run(const QStringList& arguments, const std::vector<bool>& unreadable)
{
    // A command word first; "--" lets a file of that name through as a file.
    const QString command = arguments.value(0);
    if (command == QLatin1String("install-engine"))
        return install_engine_command(arguments.mid(1));
    if (command == QLatin1String("plan"))
        return plan_command(arguments.mid(1),
                            std::vector<bool>(unreadable.begin() + std::min<size_t>(1, unreadable.size()),
                                              unreadable.end()));
    if (command == QLatin1String("run-item"))
        return run_item_command(arguments.mid(1));
    if (command == QLatin1String("merge"))
        return merge_command(arguments.mid(1));
    const ParsedArguments parsed = parse_arguments(arguments, unreadable);
    if (!parsed.error.isEmpty())
        return usage_error(parsed.error);
    const CliOptions& options = parsed.options;

    AppContext ctx(current_os_name());
    if (options.help) {
        print(stdout, help_text(ctx.settings));
        return ExitDone;
    }
    // Standard output carries status lines only.
    ctx.logger.set_debug_console(options.debug ? stderr : nullptr);
    const QString base_dir = get_app_dir();
    if (options.version) {
        print(stdout, QStringLiteral("%1 %2\n").arg(QLatin1String(PROGRAM), load_version(base_dir)));
        return ExitDone;
    }
    // The window's profile rules, the same objects: a profile or hardware target
    // given with --set has exactly the window's effects, in the order given.
    PresetTraces preset_traces(ctx);
    preset_traces.setup_traces();
    QString error = apply_settings(options, ctx.settings);
    if (error.isEmpty())
        error = check_paths(options);
    if (error.isEmpty() && options.inputs.empty())
        error = check_source_folder(ctx.settings.source_folder.get());
    if (!error.isEmpty())
        return usage_error(error);

    // On a terminal a progress line and a closing summary; plain lines otherwise.
    ConsoleView::Mode mode;
    mode.quiet = options.quiet;
    mode.live = !options.quiet && output_is_terminal();
    mode.columns = terminal_columns();
    ConsoleView view(mode);
    // A stop is heard from here to the end, the report included.
    StopSignals stop_signals;
    ctx.attach_view(&view);
    if (!start_program(ctx, base_dir))
        return ExitFailed;
    if (refuse_unready_settings(ctx))
        return ExitUsage;

    QueueManager queue;
    int status = run_queue(ctx, queue, options, view, stop_signals);
    ChildProcess::kill_all();  // nothing should be left; never leave a child behind
    if (mode.quiet || mode.live)
        view.print_line(summary_line(ctx, queue));
    if (options.report) {
        QString report_error;
        if (!write_report(run_report(ctx, queue, view.history_text()), *options.report, &report_error)) {
            print(stderr, QStringLiteral("%1: could not write the report %2: %3\n")
                              .arg(QLatin1String(PROGRAM), *options.report, report_error));
            status = ExitFailed;
        }
    }
    ctx.attach_view(nullptr);
    return status;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(APP_NAME);
    QCoreApplication::setApplicationVersion(APP_VERSION);
    std::vector<bool> unreadable;
    const QStringList arguments = program_arguments(argc, argv, &unreadable);
    return run(arguments, unreadable);
}
