// korva-encoder-cli: the queue on a console, for scripts, servers and batch farms.
#include "cli/cli_options.h"
#include "cli/cluster_plan.h"
#include "cli/cluster_run.h"
#include "cli/command_table.h"
#include "cli/console_io.h"
#include "cli/console_view.h"
#include "cli/install_engine.h"
#include "cli/program_arguments.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "cli/stop_signals.h"
#include "cli/watch.h"
#include "core/app_context.h"
#include "core/paths.h"
#include "core/run_control.h"
#include "core/system_name.h"
#include "encode/batch_run.h"
#include "media/child_process.h"
#include "presets/preset_traces.h"
#include "queue/journal_keeper.h"
#include "queue/queue_filling.h"
#include "queue/run_starter.h"
#include "queue/snapshot_prober.h"

#include <QCoreApplication>
#include <QDir>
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

// Takes the journal for this run: --resume restores its queue, --journal starts
// a new one. A journal is never overwritten while it holds unfinished work, nor
// a file that is no journal; the problem, or an empty text.
QString take_journal(JournalKeeper& journal, const CliOptions& options)
{
    const QString shown = QDir::toNativeSeparators(journal.path());
    QString why;
    if (!journal.acquire(&why))
        return QStringLiteral("cannot use the journal %1: %2").arg(shown, why);
    const JournalKeeper::Found found = journal.read();
    if (found.kind == JournalKeeper::Found::Broken)
        return QStringLiteral("the journal %1 cannot be read: %2; it is left as it is").arg(shown, found.why);
    if (options.resume) {
        if (found.kind != JournalKeeper::Found::Journal)
            return QStringLiteral("no such journal: %1").arg(shown);
        journal.restore(*found.journal);
        return {};
    }
    if (found.kind == JournalKeeper::Found::Journal && found.journal->unfinished() > 0)
        return QStringLiteral("the journal %1 holds unfinished work (%2 of %3 items not yet done): continue it "
                              "with --resume %1, or name another file")
            .arg(shown)
            .arg(found.journal->unfinished())
            .arg(found.journal->items.size());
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
    if (options.inputs.empty() && !options.resume)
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

// The commands after their word; without one (or after "--") the run.
std::vector<Command> commands();

QString run_help(const CommandLine& line)
{
    const std::vector<Command> table = commands();
    return help_text(AppContext(current_os_name()).settings, usage_lines(table.front(), table), line);
}

int run_queue_command(CliOptions& options)
{
    AppContext ctx(current_os_name());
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
    QString error = take_run_options(ctx, preset_traces, options);
    if (error.isEmpty() && options.inputs.empty() && !options.resume)
        error = check_source_folder(ctx.settings.source_folder.get());
    // The folder run keeps no queue, so there would be nothing to continue.
    if (error.isEmpty() && options.journal && options.inputs.empty() && !options.resume &&
        batch_only_options_in_effect(ctx))
        error = QStringLiteral("--journal keeps a queue, but the options given run the folder run; give FILE... "
                               "or --add-folder");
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
    std::unique_ptr<JournalKeeper> journal;
    if (options.journal || options.resume) {
        const QString path = QFileInfo(options.resume ? *options.resume : *options.journal).absoluteFilePath();
        journal = std::make_unique<JournalKeeper>(ctx, queue, path);
        if (const QString problem = take_journal(*journal, options); !problem.isEmpty()) {
            print(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(PROGRAM), problem));
            return ExitFailed;
        }
        // What the command line sets counts over the journal's settings.
        if (options.resume)
            apply_settings(options, ctx.settings);
        journal->start();
    }
    int status = run_queue(ctx, queue, options, view, stop_signals);
    journal.reset();           // its last write holds the queue as the run left it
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

std::vector<Command> commands()
{
    return {
        make_command(QStringLiteral("run"), QStringLiteral("[OPTION]... [FILE]..."), HelpRule::ProblemsWin,
                     queue_run_command_line, run_help, run_queue_command, true),
        make_command(QStringLiteral("install-engine"), QStringLiteral("[--debug]"), HelpRule::FirstWins,
                     install_engine_line, install_engine_help, install_engine),
        make_command(QStringLiteral("plan"), QStringLiteral("--out PLAN.jsonl [OPTION]... [FILE]..."),
                     HelpRule::HelpWins, plan_line, plan_help, plan),
        make_command(QStringLiteral("run-item"),
                     QStringLiteral("PLAN.jsonl [INDEX] [--offset N] [--path-map FROM=TO]..."), HelpRule::FirstWins,
                     run_item_line, run_item_help, run_item),
        make_command(QStringLiteral("watch"), QStringLiteral("--source DIR --dest DIR [OPTION]..."),
                     HelpRule::ProblemsWin, watch_line, watch_help, watch),
        make_command(QStringLiteral("merge"), QStringLiteral("PLAN.jsonl [--report FILE] [--retry-list]"),
                     HelpRule::FirstWins, merge_line, merge_help, merge),
    };
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(APP_NAME);
    QCoreApplication::setApplicationVersion(APP_VERSION);
    std::vector<bool> unreadable;
    const QStringList arguments = program_arguments(argc, argv, &unreadable);
    const std::vector<Command> table = commands();
    return run_commands(table, table.front(), arguments_of(arguments, unreadable));
}
