#include "cli/cluster_run.h"

#include "cli/array_chunks.h"
#include "cli/cluster_plan.h"
#include "cli/console_io.h"
#include "cli/console_view.h"
#include "cli/plan_results.h"
#include "cli/run_report.h"
#include "cli/stop_signals.h"
#include "core/app_context.h"
#include "core/paths.h"
#include "core/system_name.h"
#include "encode/batch_run.h"
#include "encode/history.h"
#include "media/probe.h"
#include "queue/queue_manager.h"
#include "queue/queue_worker.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSysInfo>
#include <QThread>

#include <atomic>
#include <limits>
#include <thread>

namespace korva::cli {

// Takes the item index from the first of these variables that holds text; the order of the table
// is the order of preference. Returns nullopt when none is set or when the chosen one gives no
// index of 0 or more.
std::optional<int> scheduler_index(const QProcessEnvironment& environment)
{
    // The offset turns a scheduler's own numbering into item indexes from 0. PARALLEL_SEQ counts
    // from 1, so its "5" becomes item 4 and a "0" becomes -1, which is refused below.
    const struct {
        const char* name;
        int offset;
    } sources[] = {
        {"SLURM_ARRAY_TASK_ID", 0},
        {"JOB_COMPLETION_INDEX", 0},
        {"PARALLEL_SEQ", -1},
        {"AWS_BATCH_JOB_ARRAY_INDEX", 0},
    };
    for (const auto& source : sources) {
        const QString value = environment.value(QLatin1String(source.name)).trimmed();
        if (value.isEmpty())
            continue;
        bool ok = false;
        const int index = value.toInt(&ok) + source.offset;
        // The first variable with text decides, even when it is unusable: with
        // SLURM_ARRAY_TASK_ID=abc and JOB_COMPLETION_INDEX=3 the answer is nullopt, not 3, so a
        // wrong item is not run by falling through.
        return ok && index >= 0 ? std::optional<int>(index) : std::nullopt;
    }
    return std::nullopt;
}

// Applies the first FROM=TO that fits and returns the path unchanged when none does; maps are not
// chained. With /data=/mnt, /data/a.mkv becomes /mnt/a.mkv. The comparison is textual and
// case-sensitive, with no cleaning of the path beforehand.
QString map_path(const QString& path, const QStringList& maps)
{
    for (const QString& map : maps) {
        // The split is at the first equals sign, so TO may contain more of them but FROM cannot.
        // Both commands refuse a map without one before it gets here.
        const qsizetype equals = map.indexOf(QLatin1Char('='));
        const QString from = map.left(equals);
        const QString to = map.mid(equals + 1);
        if (from.isEmpty() || !path.startsWith(from))
            continue;
        // Whole path parts only: /data=/mnt does not turn /database into /mntbase.
        if (path.size() == from.size() || from.endsWith(QLatin1Char('/')) || path.at(from.size()) == QLatin1Char('/'))
            return to + path.mid(from.size());
    }
    return path;
}

namespace {

// The exit statuses listed here are a contract with job scripts and must follow the returns of
// run_item_command.
const char* const RUN_ITEM_HELP =
    "Usage: korva-encoder-cli run-item PLAN.jsonl [INDEX] [--offset N] [--path-map FROM=TO]... [--debug]\n"
    "Encodes the one item INDEX of a plan made by \"korva-encoder-cli plan\", exactly as\n"
    "a local run would, and writes its result to PLAN.results/INDEX.json. Without\n"
    "INDEX it is taken from SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX, PARALLEL_SEQ\n"
    "(less one) or AWS_BATCH_JOB_ARRAY_INDEX. --offset N is added to the index, for\n"
    "plans submitted as several arrays (Slurm's task ids stop at 1000 by default).\n"
    "An item whose result of this plan says it is done, with its output still there\n"
    "as it was, exits at once; two machines given the same item never both write\n"
    "its output.\n"
    "--path-map FROM=TO reads paths of the plan that start with FROM as starting\n"
    "with TO here (repeatable; the first that fits wins).\n"
    "SIGTERM, SIGHUP or a second Ctrl+C stop the encode, remove its unfinished\n"
    "output and write no result.\n"
    "\n"
    "Exit status: 0 done, skipped or already there, 1 failed or not verified,\n"
    "2 usage error (or a plan or result that is no regular file), 3 stopped.\n";

// The arrays of 1000 and the form of the lines are spelled out here, so this text must change
// along with what retry_lines prints.
const char* const MERGE_HELP =
    "Usage: korva-encoder-cli merge PLAN.jsonl [--report FILE] [--retry-list] [--path-map FROM=TO]...\n"
    "Prints the history of every item of the plan that has a result, in plan order,\n"
    "with the closing lines and the statistics of a local run of the same files, and\n"
    "lists the items without a result (never run, or stopped) and those whose result\n"
    "does not count: of another plan, of another item or file, or with its output\n"
    "missing or not of the size recorded.\n"
    "--report FILE also writes them as JSON; --retry-list prints only the indexes to\n"
    "run again (failed, without a result or not counted): one line per array of up\n"
    "to 1000 items, its task ids comma-separated, then \"--offset N\" past the first\n"
    "thousand, for sbatch --array=TASKS ... run-item PLAN [--offset N].\n"
    "--path-map FROM=TO looks for the outputs as run-item --path-map does.\n"
    "\n"
    "Exit status: 0 every item done or skipped, 1 an item failed, its output was not\n"
    "verified or its result does not count, 2 usage error (or a plan or result that\n"
    "is no regular file), 3 items without a result.\n";

// These names are the keys of the "counters" object: run_item_command writes them and
// merge_command reads them back. A renamed counter would read as 0 from results written under the
// old name.
const char* const COUNTERS[] = {"completed_videos", "encoded_videos", "original_size_total",
                                "final_size_total", "skipped_files",  "skipped_size_total"};

// Maps a name of COUNTERS to its field, so that writing, summing and reporting share one list. The
// last return catches every other name: a counter added to COUNTERS without a branch here would be
// added to skipped_size_total.
std::atomic<int64_t>& counter(RunState& run, const QString& name)
{
    if (name == QLatin1String("completed_videos"))
        return run.completed_videos;
    if (name == QLatin1String("encoded_videos"))
        return run.encoded_videos;
    if (name == QLatin1String("original_size_total"))
        return run.original_size_total;
    if (name == QLatin1String("final_size_total"))
        return run.final_size_total;
    if (name == QLatin1String("skipped_files"))
        return run.skipped_files;
    return run.skipped_size_total;
}

// Splits text into lines without counting the final newline as a line: "a\nb\n" gives two entries,
// and an empty text gives none. Only one trailing empty entry is dropped, so blank lines inside or
// before the end survive.
QStringList lines_of(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The outcome of the one item, as the local runs give it; nothing when a stop left it pending.
std::optional<Outcome> run_outcome(const AppContext& ctx, const QueueManager& queue, bool folder_style,
                                   bool output_was_there)
{
    if (folder_style) {
        const std::vector<FileResult> results = ctx.folder_results.results();
        if (results.empty() || results.front().outcome == Outcome::Pending)
            return std::nullopt;
        return results.front().outcome;
    }
    const QueueItem item = queue.copy_of(queue.items().front());
    switch (const Outcome outcome = item_outcome(item)) {
    case Outcome::Done:
        // Done without a verdict: the output was there before, not written by this run.
        return !item.verified && output_was_there ? Outcome::ExistingOutput : Outcome::Done;
    case Outcome::NotVerified:
    case Outcome::Skipped:
    case Outcome::Failed: return outcome;
    default: return std::nullopt;
    }
}

// Why the item failed, as the tool said it; empty when it did not fail or nothing was said.
QString item_cause(const AppContext& ctx, const QueueManager& queue, bool folder_style)
{
    if (folder_style) {
        const std::vector<FileResult> results = ctx.folder_results.results();
        return results.empty() ? QString() : results.front().cause;
    }
    return queue.copy_of(queue.items().front()).failure_cause.value_or(QString());
}

// What merge makes of an item's result: its outcome (pending when it has no
// result) and, when the result does not count, why.
struct Verdict {
    Outcome outcome = Outcome::Pending;
    QString problem;

    // The item's status in the merged report.
    QString status() const { return problem.isEmpty() ? stored_text(outcome) : QStringLiteral("not done"); }
};

Verdict judge(const ResultFile& file, const QString& plan_id, const PlanItem& item, const QString& output)
{
    if (file.status == ResultFile::Missing)
        return {Outcome::Pending, {}};
    // Counted only when it is this plan's result of this item, with its output as it was.
    const QString problem = file.status == ResultFile::Unusable ? QStringLiteral("its result does not read as one")
                                                                : result_problem(file.result, plan_id, item, output);
    if (!problem.isEmpty())
        return {Outcome::Pending, problem};
    // A result that counts holds an outcome that ends the item.
    return {result_outcome(file.result).value_or(Outcome::Failed), {}};
}

}  // namespace

namespace {

// --path-map FROM=TO, repeatable, as run-item and merge take it.
Option path_map_option(QStringList* maps)
{
    Option option = list_option({QStringLiteral("--path-map")}, QStringLiteral("FROM=TO"), maps, {});
    option.missing = QStringLiteral("--path-map needs FROM=TO");
    option.take = [maps, missing = option.missing](const Argument& value) {
        if (value.text.indexOf(QLatin1Char('=')) <= 0)
            return missing;
        *maps << value.text;
        return QString();
    };
    return option;
}

// The item's index: INDEX, or the scheduler's array index, plus --offset.
std::optional<int> item_index(const RunItemArgs& args, QString* problem)
{
    const QStringList& positional = args.positional;
    if (positional.isEmpty() || positional.size() > 2) {
        *problem = QStringLiteral("run-item needs PLAN.jsonl and at most one INDEX");
        return std::nullopt;
    }
    std::optional<int> index;
    if (positional.size() == 2) {
        bool ok = false;
        index = positional[1].toInt(&ok);
        if (!ok || *index < 0) {
            *problem = QStringLiteral("not an item index: %1").arg(positional[1]);
            return std::nullopt;
        }
    } else {
        index = scheduler_index(QProcessEnvironment::systemEnvironment());
        if (!index) {
            *problem = QStringLiteral("no INDEX given and no scheduler's array index in the environment");
            return std::nullopt;
        }
    }
    if (args.offset > std::numeric_limits<int>::max() - *index) {
        *problem = QStringLiteral("--offset %1 leaves no item index").arg(args.offset);
        return std::nullopt;
    }
    return *index + args.offset;
}

// One item of a plan as planned, and as its paths read on this machine.
struct LoadedItem {
    PlanItem planned;
    PlanItem item;  // with --path-map applied
};

std::optional<LoadedItem> load_item(const QString& plan_path, int index, const QStringList& maps, QString* problem)
{
    int count = 0;
    // Only its own line is parsed: thousands of tasks each read the plan.
    const auto read = read_plan_item(plan_path, index, &count, problem);
    if (!read)
        return std::nullopt;
    LoadedItem loaded{*read, *read};
    PlanItem& item = loaded.item;
    item.source = map_path(item.source, maps);
    item.dest = item.dest.isEmpty() ? item.dest : map_path(item.dest, maps);
    item.output = map_path(item.output, maps);
    return loaded;
}

// Writes the item's result into the plan's results folder; answers the exit status.
int write_item_result(const QString& plan_path, const QString& result_file, const QJsonObject& result, bool finished)
{
    QString error;
    // The results folder is shared: a result is never written through a link someone put there.
    // (a link in place of the result file itself is refused by the write).
    const QFileInfo folder_info(results_folder(plan_path));
    if (folder_info.isSymLink() || (folder_info.exists() && !folder_info.isDir()))
        error = QStringLiteral("%1 is not a folder of ours").arg(folder_info.filePath());
    if (!error.isEmpty() || !QDir().mkpath(results_folder(plan_path)) || !write_report(result, result_file, &error)) {
        print(stderr, QStringLiteral("%1: could not write the result %2: %3\n")
                          .arg(QLatin1String(PROGRAM), result_file, error));
        return ExitFailed;
    }
    return finished ? ExitDone : ExitFailed;
}

}  // namespace

CommandLine run_item_line(RunItemArgs& args)
{
    // Its help tells the options in prose; an argument may start with one dash (not an option).
    CommandLine line;
    Option offset = plain_option({QStringLiteral("--offset")}, QStringLiteral("N"), {});
    offset.missing = QStringLiteral("--offset needs a whole number of 0 or more");
    offset.take = [&args, missing = offset.missing](const Argument& value) {
        bool ok = false;
        args.offset = value.text.toInt(&ok);
        return ok && args.offset >= 0 ? QString() : missing;
    };
    line.options = {switch_option({QStringLiteral("--debug")}, &args.debug, {}), offset, path_map_option(&args.maps),
                    help_option({})};
    line.rules = words_after_options(QStringLiteral("run-item"), &args.positional);
    return line;
}

QString run_item_help(const CommandLine&)
{
    return QString::fromUtf8(RUN_ITEM_HELP);
}

namespace {

// A result of an earlier run of the item (a resubmitted array, a second
// machine) that leaves nothing to do: this plan's, of this item, finished
// well, with its output as it was. Answers the exit status when so.
std::optional<int> earlier_result_settles(const QString& result_file, int index, const LoadedItem& loaded,
                                          const QString& command)
{
    const ResultFile earlier = read_result(result_file);
    if (earlier.status == ResultFile::Refused)
        return usage_error(QStringLiteral("cannot use the earlier result: %1").arg(earlier.error), command);
    if (earlier.status != ResultFile::Found)
        return std::nullopt;
    const auto outcome = result_outcome(earlier.result);
    if (!outcome || !finished_well(*outcome) ||
        !result_problem(earlier.result, loaded.planned.plan_id, loaded.planned, loaded.item.output).isEmpty())
        return std::nullopt;
    print(stdout,
          QStringLiteral("Item %1 is already %2: %3\n").arg(index).arg(stored_text(*outcome), loaded.item.source));
    return ExitDone;
}

// The item's settings, with its paths mapped for this machine; a usage error, or nothing.
QString apply_item_settings(AppContext& ctx, const PlanItem& item, const QStringList& maps)
{
    apply_snapshot(item.settings, ctx.settings);
    for (TextSetting* path :
         {&ctx.settings.source_folder, &ctx.settings.dest_folder, &ctx.settings.manual_subtitle_file})
        if (!path->get().isEmpty())
            path->set(map_path(path->get(), maps));
    if (ctx.settings.delete_original.get() || ctx.settings.delete_input_file.get())
        return QStringLiteral("deleting inputs is refused in a plan's item");
    return {};
}

// Encodes the item as its road does, hearing stops while it runs.
void encode_item(AppContext& ctx, QueueManager& queue, const PlanItem& item, bool folder_style, StopControl& stops)
{
    if (!folder_style)
        queue.add_file(item.source, item.dest);
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        // Both probes of the source at once: the encode then finds them taken,
        // instead of waiting for one after the other.
        std::thread duration([&] { get_video_duration(ctx, item.source); });
        ffprobe_info(ctx, item.source);
        duration.join();
        if (folder_style)
            encode_found_files(ctx, {item.source});
        else
            encode_queue_items(ctx, queue);
        finished = true;
    });
    while (!finished) {
        stops.poll();
        QThread::msleep(50);
    }
    worker.join();
}

// The result file's record of how the item ended.
QJsonObject item_result(AppContext& ctx, const QueueManager& queue, const ConsoleView& view, int index,
                        const LoadedItem& loaded, Outcome outcome, bool folder_style)
{
    QJsonObject counters;
    for (const char* name : COUNTERS)
        counters.insert(QLatin1String(name), static_cast<qint64>(counter(ctx.run, QLatin1String(name)).load()));
    QJsonObject result{
        {QStringLiteral("index"), index},
        {QStringLiteral("source"), loaded.item.source},
        {QStringLiteral("output"), loaded.item.output},
        {QStringLiteral("outcome"), stored_text(outcome)},
        {QStringLiteral("host"), QSysInfo::machineHostName()},
        {QStringLiteral("counters"), counters},
        {QStringLiteral("history"), QJsonArray::fromStringList(lines_of(view.history_text()))},
    };
    if (const QString cause = item_cause(ctx, queue, folder_style); !cause.isEmpty())
        result.insert(QStringLiteral("cause"), cause);
    const QJsonObject ties = result_ties(loaded.planned.plan_id, loaded.planned, loaded.item.output);
    for (auto tie = ties.begin(); tie != ties.end(); ++tie)
        result.insert(tie.key(), tie.value());
    return result;
}

}  // namespace

int run_item(RunItemArgs& args)
{
    const QString command = QStringLiteral("run-item");
    QString error;
    const std::optional<int> index = item_index(args, &error);
    if (!index)
        return usage_error(error, command);
    const QString plan_path = QFileInfo(args.positional[0]).absoluteFilePath();
    const std::optional<LoadedItem> loaded = load_item(plan_path, *index, args.maps, &error);
    if (!loaded)
        return usage_error(error, command);
    const PlanItem& item = loaded->item;
    const QString result_file = result_path(plan_path, *index);
    if (const auto status = earlier_result_settles(result_file, *index, *loaded, command))
        return *status;

    AppContext ctx(current_os_name());
    ctx.logger.set_debug_console(args.debug ? stderr : nullptr);
    if (const QString refused = apply_item_settings(ctx, item, args.maps); !refused.isEmpty())
        return usage_error(refused, command);
    ConsoleView view;
    ctx.attach_view(&view);
    if (!start_program(ctx, get_app_dir()))
        return ExitFailed;
    // A plan file edited or made elsewhere may hold any value.
    if (refuse_unready_settings(ctx, command, true))
        return ExitUsage;

    const bool folder_style = item.style == QLatin1String("folder");
    const bool output_was_there = QFileInfo::exists(item.output);
    QueueManager queue;
    StopSignals stop_signals;
    StopControl stops(ctx, stop_signals);
    encode_item(ctx, queue, item, folder_style, stops);
    ctx.attach_view(nullptr);

    std::optional<Outcome> outcome = run_outcome(ctx, queue, folder_style, output_was_there);
    // At a time limit Slurm signals ffmpeg too, which may end before the stop
    // is heard: an encode cut short by a stop is not a failure of the item.
    stops.poll();
    if (stops.forced() && outcome && !finished_well(*outcome))
        outcome.reset();
    if (!outcome)
        return ExitStopped;  // no result: the merge lists it, and running it again completes it
    const QJsonObject result = item_result(ctx, queue, view, *index, *loaded, *outcome, folder_style);
    return write_item_result(plan_path, result_file, result, finished_well(*outcome));
}

CommandLine merge_line(MergeArgs& args)
{
    // Its help tells the options in prose; an argument may start with one dash (not an option).
    CommandLine line;
    Option report = text_option({QStringLiteral("--report")}, QStringLiteral("FILE"), &args.report, {});
    report.missing = QStringLiteral("--report needs a file name");
    line.options = {switch_option({QStringLiteral("--retry-list")}, &args.retry_list, {}), path_map_option(&args.maps),
                    report, help_option({})};
    line.rules = words_after_options(QStringLiteral("merge"), &args.positional);
    return line;
}

QString merge_help(const CommandLine&)
{
    return QString::fromUtf8(MERGE_HELP);
}

int merge(MergeArgs& args)
{
    const QString command = QStringLiteral("merge");
    const QStringList& positional = args.positional;
    const std::optional<QString>& report = args.report;
    const QStringList& maps = args.maps;
    const bool retry_list = args.retry_list;
    if (positional.size() != 1)
        return usage_error(QStringLiteral("merge needs PLAN.jsonl"), command);
    const QString plan_path = QFileInfo(positional[0]).absoluteFilePath();
    QString error;
    const auto plan = read_plan(plan_path, &error);
    if (!plan)
        return usage_error(error, command);
    const std::vector<PlanItem>& items = plan->items;

    if (items.empty() && !retry_list && !report) {
        print(stdout, QStringLiteral("⚠️ Nothing to do (no pending items).\n"));
        return ExitDone;
    }
    AppContext ctx(current_os_name());
    RunState& run = ctx.run;
    run.total_videos = static_cast<int64_t>(items.size());
    run.folder_run = !items.empty() && items.front().style == QLatin1String("folder");
    QStringList history;
    QStringList missing;  // without a result, or with one that does not count
    QList<int> retry;
    QJsonArray report_items;
    bool failed = false;
    bool not_counted = false;
    for (const PlanItem& item : items) {
        const ResultFile file = read_result(result_path(plan_path, item.index));
        if (file.status == ResultFile::Refused)
            return usage_error(QStringLiteral("cannot read the result: %1").arg(file.error), command);
        const QJsonObject& result = file.result;
        const Verdict verdict = judge(file, plan->id, item, map_path(item.output, maps));
        const QString& problem = verdict.problem;
        QJsonObject entry{
            {QStringLiteral("index"), item.index},
            {QStringLiteral("src_path"), item.source},
            {QStringLiteral("output_path"), problem.isEmpty() && file.status == ResultFile::Found
                                                ? result.value(QLatin1String("output"))
                                                : QJsonValue(item.output)},
            {QStringLiteral("status"), verdict.status()},
        };
        if (!problem.isEmpty())
            entry.insert(QStringLiteral("reason"), problem);
        else if (result.value(QLatin1String("cause")).isString())
            entry.insert(QStringLiteral("cause"), result.value(QLatin1String("cause")));
        report_items.append(entry);
        if (file.status == ResultFile::Missing) {
            missing << QStringLiteral("⚠️ No result for item %1: %2").arg(item.index).arg(item.source);
            retry << item.index;
            continue;
        }
        if (!problem.isEmpty()) {
            missing << QStringLiteral("⚠️ Item %1 is not done (%2): %3").arg(item.index).arg(problem, item.source);
            not_counted = true;
            retry << item.index;
            continue;
        }
        if (!finished_well(verdict.outcome)) {
            failed = true;
            retry << item.index;
        }
        const QJsonObject counters = result.value(QLatin1String("counters")).toObject();
        for (const char* name : COUNTERS)
            counter(run, QLatin1String(name)) += counters.value(QLatin1String(name)).toInteger();
        for (const QJsonValue& line : result.value(QLatin1String("history")).toArray())
            history << line.toString();
    }

    ConsoleView closing(stdout, stderr);
    ctx.attach_view(&closing);
    write_closing_lines(ctx);
    ctx.attach_view(nullptr);
    history << lines_of(closing.history_text());
    const QString stats = stats_text(ctx);

    if (retry_list) {
        // One line per array of at most ARRAY_CHUNK tasks; nothing when nothing is left.
        const QStringList lines = retry_lines(retry);
        if (!lines.isEmpty())
            print(stdout, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    } else {
        print(stdout, (history.isEmpty() ? QString() : history.join(QLatin1Char('\n')) + QLatin1Char('\n')) + stats);
        if (!missing.isEmpty())
            print(stdout, missing.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    if (report) {
        QJsonObject counters;
        for (const char* name : COUNTERS)
            counters.insert(QLatin1String(name), static_cast<qint64>(counter(run, QLatin1String(name)).load()));
        counters.insert(QStringLiteral("total_videos"), static_cast<qint64>(run.total_videos.load()));
        const QJsonObject document{
            {QStringLiteral("items"), report_items},
            {QStringLiteral("counters"), counters},
            {QStringLiteral("history"), history.join(QLatin1Char('\n')) + QLatin1Char('\n')},
            {QStringLiteral("stats"), stats},
        };
        if (!write_report(document, *report, &error)) {
            print(stderr, QStringLiteral("%1: could not write the report %2: %3\n")
                              .arg(QLatin1String(PROGRAM), *report, error));
            return ExitFailed;
        }
    }
    if (failed || not_counted)
        return ExitFailed;
    return missing.isEmpty() ? ExitDone : ExitStopped;
}

}  // namespace korva::cli
