/*
 * Runs the console's watch command: a loop looks for settled files on every tick, hands each batch
 * to a folder run on a second thread, and then enters how the files ended in a ledger on disk. The
 * option table fills the WatchArgs that watch() later reads. Start-up keeps a fixed order:
 * settings, view and signals, then the lock, then the ledger, so a second watch is turned away
 * before it loads a ledger in use. Stops are polled both between batches and while one encodes.
 */
#include "cli/watch.h"

#include "cli/console_io.h"
#include "cli/console_view.h"
#include "cli/run_report.h"
#include "cli/stop_signals.h"
#include "core/app_context.h"
#include "core/paths.h"
#include "core/system_name.h"
#include "encode/batch_run.h"
#include "encode/folder_watch.h"
#include "encode/watch_ledger.h"
#include "media/save_file.h"
#include "presets/preset_traces.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

namespace korva::cli {

namespace {

const char* const ABOUT = "Usage: korva-encoder-cli watch --source DIR --dest DIR [OPTION]...\n"
                          "Watches the source folder tree and encodes every video that appears or changes\n"
                          "beneath it, with the settings given, once it has settled: unchanged (size,\n"
                          "modification and change time) for watch_settle_seconds and open for writing\n"
                          "by no process. What was encoded, skipped or failed is kept in a ledger, so a\n"
                          "restart encodes nothing that is done; a file that changed since is encoded\n"
                          "again, a failed one at most max_retries times. Change notifications are used\n"
                          "where the system gives them, and the whole tree is looked through every\n"
                          "watch_rescan_seconds. The program's own outputs are never taken as sources.\n"
                          "Runs until stopped: Ctrl+C finishes the current file, a second one or SIGTERM\n"
                          "stops at once. One line per event on standard output; with --report FILE, one\n"
                          "JSON line per finished file is added to FILE. The delete options delete with\n"
                          "the same proof as a folder run.\n"
                          "\n";

const char* const EXIT_STATUS = "\nExit status: 0 stopped or done (--once), 1 a file failed (--once) or the watch\n"
                                "could not start, 2 usage error, 3 stopped while a file encoded.\n";

// Tick of the watch: how often settling files are looked at again.
constexpr int kTickMs = 250;

}  // namespace

// The options are given the addresses of fields in `args`, so `args` must outlive the returned
// line.
CommandLine watch_line(WatchArgs& args)
{
    CommandLine line{run_options(args.options), {}};
    // A watch takes its files from the source alone.
    std::erase_if(line.options, [](const Option& o) { return o.spellings.contains(QStringLiteral("--add-folder")); });
    line.options.push_back(switch_option({QStringLiteral("--once")}, &args.once,
                                         QStringLiteral("look once, encode what is new and settled, and end")));
    line.options.push_back(switch_option({QStringLiteral("--poll")}, &args.poll,
                                         QStringLiteral("look through the whole tree every watch_rescan_seconds\n"
                                                        "only, without change notifications (network shares)")));
    line.options.push_back(text_option({QStringLiteral("--ledger")}, QStringLiteral("FILE"), &args.ledger,
                                       QStringLiteral("keep the ledger in FILE (default: one per source folder\n"
                                                      "in the settings folder)")));
    line.rules.joined_values = true;
    line.rules.command = QStringLiteral("watch");
    return line;
}

QString watch_help(const CommandLine& line)
{
    return QString::fromUtf8(ABOUT) + option_lines(line.options, 20) + QString::fromUtf8(EXIT_STATUS);
}

int watch(WatchArgs& args)
{
    CliOptions& options = args.options;
    AppContext ctx(current_os_name());
    ctx.logger.set_debug_console(options.debug ? stderr : nullptr);
    PresetTraces preset_traces(ctx);
    // Later checks run only while `error` is empty, so the first problem found is the one shown.
    // The source folder is read after this call because the options reach the settings here.
    QString error = take_run_options(ctx, preset_traces, options);
    const QString source = QDir::cleanPath(ctx.settings.source_folder.get());
    if (error.isEmpty() && (source.isEmpty() || !QFileInfo(source).isDir()))
        error = QStringLiteral("watch needs --source DIR, an existing folder");
    if (error.isEmpty() && ctx.settings.dest_folder.get().trimmed().isEmpty())
        error = QStringLiteral("watch needs --dest DIR");
    if (!error.isEmpty())
        return usage_error(error, QStringLiteral("watch"));

    ConsoleView::Mode mode;
    mode.quiet = options.quiet;
    mode.live = false;  // one line per event: what a journal shows well
    ConsoleView view(mode);
    // Counting begins before start-up, so a Ctrl+C pressed while the program gets ready is kept
    // for the loop's first poll().
    StopSignals stop_signals;
    ctx.attach_view(&view);
    if (!start_program(ctx, get_app_dir()))
        return ExitFailed;
    if (refuse_unready_settings(ctx, QStringLiteral("watch")))
        return ExitUsage;

    // Made absolute and cleaned, so the watch does not depend on the working folder: started in
    // /home/u, "out/../done" becomes "/home/u/done".
    const QString dest = QDir::cleanPath(QFileInfo(ctx.settings.dest_folder.get()).absoluteFilePath());
    const QString ledger_path =
        QFileInfo(args.ledger ? *args.ledger : default_ledger_path(ctx.os_name, source)).absoluteFilePath();
    // The lock file lies beside the ledger, and QLockFile does not create missing folders, so this
    // comes first.
    QDir().mkpath(QFileInfo(ledger_path).absolutePath());
    // One watch per ledger: a second would encode the same files.
    QLockFile lock(ledger_path + QStringLiteral(".lock"));
    // A watch can hold its lock for days. By default QLockFile may take a lock older than 30
    // seconds for a leftover, which would let a second watch in; 0 turns that age test off.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        print(stderr, QStringLiteral("%1: the ledger %2 is in use by another watch\n")
                          .arg(QLatin1String(PROGRAM), QDir::toNativeSeparators(ledger_path)));
        return ExitFailed;
    }
    WatchLedger ledger;
    // An unreadable ledger ends the watch here. Going on without its entries would lose the record
    // of finished files, and the save() after the next batch would write over the file.
    if (!ledger.load(ledger_path, &error)) {
        print(stderr, QStringLiteral("%1: the ledger %2 cannot be read: %3; it is left as it is\n")
                          .arg(QLatin1String(PROGRAM), QDir::toNativeSeparators(ledger_path), error));
        return ExitFailed;
    }
    ctx.log(QStringLiteral("👀 Watching %1 (ledger %2, %3 files known)")
                .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(ledger_path))
                .arg(ledger.size()));

    FolderWatch folder(ctx, source, dest, ledger, args.poll);
    StopControl stops(ctx, stop_signals);
    // Settling is measured on this timer, in milliseconds since start(), rather than by the time
    // of day, so setting the system clock does not make a file look settled.
    QElapsedTimer clock;
    clock.start();
    bool any_failed = false;
    bool stopped_mid_file = false;

    for (;;) {
        // Polled before files are taken, so a stop that arrived during the sleep ends the loop
        // without starting another batch.
        stops.poll();
        if (ctx.run.stopping || ctx.run.must_stop_now())
            break;
        // No event loop runs on this thread, so events queued for its objects are delivered by
        // this call.
        QCoreApplication::processEvents();
        // Holds each file's stamp as it was when taken. The ledger gets this stamp and not one
        // read after the encode; otherwise a change made during a long encode would be recorded as
        // already done.
        QHash<QString, FileStamp> taken;
        const QStringList ready = folder.take_settled(clock.elapsed(), &taken);
        if (!ready.isEmpty()) {
            // Encoded as a folder run of these files: its skip rules, subtitles and
            // deletion proof; the stops are heard while it runs.
            std::atomic<bool> done{false};
            // The encode blocks, so it has its own thread while this one goes on hearing stops.
            // `ready` and `done` are captured by reference, which holds because join() comes
            // before either leaves scope.
            std::thread run([&] {
                encode_found_files(ctx, ready);
                done = true;
            });
            while (!done) {
                stops.poll();
                QThread::msleep(50);
            }
            // Joined before the results are read, so no outcome can still change while it is being
            // recorded.
            run.join();
            for (const FileResult& result : ctx.folder_results.results()) {
                if (result.outcome == Outcome::Pending) {
                    stopped_mid_file = true;
                    continue;  // stopped before its end: taken again next time
                }
                // Cleaned so that the same file has one spelling as a key, both in `taken` and in
                // the ledger.
                const QString path = QDir::cleanPath(result.source);
                // A source that changed after its encode finds that output there: outputs are never replaced.
                const std::optional<WatchLedger::Entry> before = ledger.entry(path);
                // The old entry has to be fetched before record() stores the new one. If the
                // ledger names out/a.mp4 as this source's output and the run stopped at that same
                // file, the source has changed since; an existing output the ledger does not name
                // gives no warning.
                if (result.outcome == Outcome::ExistingOutput && before && before->output == result.output)
                    ctx.log(QStringLiteral("⚠️ %1 changed since it was encoded; its output %2 stays as it is "
                                           "(remove it to have the file encoded again).")
                                .arg(QFileInfo(path).fileName(), QDir::toNativeSeparators(before->output)));
                ledger.record(path, taken.value(path), result.outcome, result.output.value_or(QString()));
                // An output that could not be verified counts as a failure; skipped files and
                // existing outputs do not.
                any_failed = any_failed || result.outcome == Outcome::Failed || result.outcome == Outcome::NotVerified;
                if (options.report) {
                    QJsonObject line{{"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                                     {"source", result.source},
                                     {"outcome", stored_text(result.outcome)},
                                     {"input_deleted", result.input_deleted}};
                    // "output" and "cause" are left out when there is nothing to tell, so readers
                    // of the report must expect them to be missing.
                    if (result.output)
                        line.insert(QLatin1String("output"), *result.output);
                    if (!result.cause.isEmpty())
                        line.insert(QLatin1String("cause"), result.cause);
                    // Compact JSON contains no line breaks, which keeps one object per line. A
                    // report that cannot be written is logged and does not stop the watch.
                    if (!append_to_file(*options.report, QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n',
                                        &error))
                        ctx.log(
                            QStringLiteral("⚠️ Could not add to the report %1: %2").arg(*options.report, error));
                }
            }
            // Saved once per batch, after its last file. If that fails, the watch goes on with the
            // ledger in memory and the next batch's save tries again.
            if (!ledger.save(ledger_path, &error))
                ctx.log(QStringLiteral("⚠️ Could not write the ledger %1: %2").arg(ledger_path, error));
            ctx.run.reset_counters();
        }
        // Once: what is new has been looked at, and nothing is still settling.
        if (args.once && !folder.settling() && ready.isEmpty())
            break;
        // With --once, a batch is always followed by another turn unless a stop comes, because the
        // check above wants an empty `ready`; files that settled during the encode are found then.
        // At the default 30 seconds, settling spans at most about 120 of these ticks.
        QThread::msleep(kTickMs);
    }
    // Logged before the view is detached, since log() drops its text when there is no view.
    ctx.log(QStringLiteral("👋 Watch ended."));
    ctx.attach_view(nullptr);
    if (stopped_mid_file)
        return ExitStopped;
    // Failures change the exit status only with --once; a watch that ran until it was stopped
    // returns ExitDone even if some files failed.
    return args.once && any_failed ? ExitFailed : ExitDone;
}

}  // namespace korva::cli
