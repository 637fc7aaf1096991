#include "cli/cluster_plan.h"

#include "cli/array_chunks.h"
#include "cli/cli_options.h"
#include "cli/console_io.h"
#include "cli/console_view.h"
#include "cli/run_report.h"
#include "core/app_context.h"
#include "core/outcome.h"
#include "core/paths.h"
#include "core/system_name.h"
#include "encode/batch_run.h"
#include "encode/output_naming.h"
#include "encode/skip_rules.h"
#include "encode/subtitles.h"
#include "media/file_identity.h"
#include "media/probe.h"
#include "media/regular_file.h"
#include "media/rename_no_replace.h"
#include "media/work_folder.h"
#include "presets/preset_traces.h"
#include "queue/queue_filling.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace korva::cli {

namespace {

const char* const PLAN_HELP = "Usage: korva-encoder-cli plan --out PLAN.jsonl [OPTION]... [FILE]...\n"
                              "Selects the files exactly as a run with the same options would (FILE...,\n"
                              "--add-folder, or the source folder), and writes one JSON line per file: its\n"
                              "index, source, output path, every setting, and the subtitle files it will use.\n"
                              "Nothing is encoded; ffprobe runs only when a skip rule needs it. Each line is\n"
                              "then encoded by \"korva-encoder-cli run-item PLAN.jsonl INDEX\" on any machine\n"
                              "that sees the same files, and \"korva-encoder-cli merge PLAN.jsonl\" gathers\n"
                              "the results. The options are those of a run (--set, --dest, --source,\n"
                              "--add-folder, --debug); deleting inputs is refused.\n"
                              "Each plan has an identifier of its own: results of an earlier plan written to\n"
                              "the same place are moved aside and never count. The Submit lines give one\n"
                              "Slurm array per 1000 items (a cluster's default limit), each with the\n"
                              "--offset that run-item adds to the task id.\n"
                              "\n"
                              "Exit status: 0 planned, 1 the plan could not be written, 2 usage error or\n"
                              "nothing to plan (no plan is written then).\n";

bool skip_rules_on(const JobSettings& s)
{
    return s.skip_if_hevc.get() || s.skip_if_low_bitrate.get() || s.skip_if_same_resolution.get();
}

// What a run would make of `source` now, probing only for the skip rules.
QString planned_step(AppContext& ctx, const QString& source, const QString& output)
{
    JobSettings& s = ctx.settings;
    if (skip_rules_on(s)) {
        const auto info = ffprobe_info(ctx, source);
        if (info && should_skip_encoding(*info, VideoChoice::read(s).resolution, s))
            return QStringLiteral("skip");
    }
    // Named as the run's outcome for it will be.
    if (QFileInfo::exists(output) || QFileInfo(output).isSymLink())
        return stored_text(Outcome::ExistingOutput);
    return QStringLiteral("encode");
}

// The subtitle files the folder run would use for `source`, found without
// renaming anything; converted copies go to a work folder removed at once.
QStringList planned_subtitles(AppContext& ctx, const QString& source)
{
    const bool rename = ctx.settings.sanitize_subtitles.get();
    ctx.settings.sanitize_subtitles.set(false);
    QString error;
    const auto copies = WorkFolder::create(
        system_temp_folder(), QStringLiteral("korva-subtitles"), [&ctx](const QString& line) { ctx.debug(line); },
        &error);
    const SubtitlePlan plan = discover_subtitles(ctx, source, copies ? copies->path() : QString());
    ctx.settings.sanitize_subtitles.set(rename);
    return plan.originals;
}

// The files of the run the options describe, as the console run would take them.
QStringList planned_files(AppContext& ctx, const CliOptions& options, bool folder_style)
{
    if (folder_style)
        return folder_run_files(ctx, ctx.settings.source_folder.get());
    QStringList files;
    if (options.inputs.empty()) {
        const QString source = ctx.settings.source_folder.get().trimmed();
        if (!source.isEmpty() && QFileInfo(source).isDir())
            for (const QString& path : videos_in_folder(ctx, source))
                files << QFileInfo(path).absoluteFilePath();
        return files;
    }
    QStringList chosen;
    const auto flush = [&] {
        files << videos_among(ctx, chosen);
        chosen.clear();
    };
    for (const CliOptions::Input& input : options.inputs) {
        const QString path = QFileInfo(input.path).absoluteFilePath();
        if (input.folder) {
            flush();
            files << videos_in_folder(ctx, path);
        } else {
            chosen << path;
        }
    }
    flush();
    return files;
}

// `text` as one word for a POSIX shell (as it is when nothing in it is special).
QString shell_quote(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The results of an earlier plan written to the same place would be taken for
// this plan's by a task that finds its item "already done": they move aside,
// kept (not deleted) since they tell what was encoded and where.
bool set_aside_results(const QString& plan_path, QString* moved_to, QString* error)
{
    const QString folder = results_folder(plan_path);
    if (!entry_stamp(folder))
        return true;
    // Only a folder of results is ours to move; anything else in its place stays as it is.
    const QFileInfo found(folder);
    if (found.isSymLink() || !found.isDir()) {
        *error = QStringLiteral("it is a link or not a folder, and is left as it is");
        return false;
    }
    const QFileInfo plan(plan_path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n <= 100; ++n) {
        QString name = plan.completeBaseName() + QStringLiteral(".earlier-results-") + stamp;
        if (n > 1)
            name += QStringLiteral("-%1").arg(n);
        *moved_to = plan.absoluteDir().filePath(name);
        if (rename_no_replace(folder, *moved_to, error))
            return true;
        if (!entry_stamp(*moved_to))
            return false;  // refused for another reason than the name
    }
    return false;
}

// Why there is nothing to plan, for a plan that found no file.
QString nothing_to_plan(const AppContext& ctx, const CliOptions& options)
{
    const QString source = ctx.settings.source_folder.get().trimmed();
    if (options.inputs.empty() && source.isEmpty())
        return QStringLiteral("nothing to plan: give FILE..., --add-folder FOLDER or --source FOLDER");
    if (options.inputs.empty() && !QFileInfo(source).isDir())
        return QStringLiteral("no such folder: %1").arg(source);
    return QStringLiteral("nothing to plan: no video among the inputs");
}

}  // namespace

CommandLine plan_line(PlanArgs& args)
{
    // --out FILE is the plan's own option; the rest are a run's.
    CommandLine line = run_command_line(args.options);
    Option out = plain_option({QStringLiteral("--out")}, QStringLiteral("PLAN.jsonl"), {});
    out.missing = QStringLiteral("--out needs a file name");
    out.take = [&args](const Argument& value) {
        if (value.unreadable)
            return QStringLiteral("cannot read the name of: %1").arg(value.text);
        args.out = value.text;
        return QString();
    };
    line.options.push_back(out);
    return line;
}

QString plan_help(const CommandLine&)
{
    return QString::fromUtf8(PLAN_HELP);
}

int plan(PlanArgs& args)
{
    const std::optional<QString>& out = args.out;
    if (!out || out->isEmpty())
        return usage_error(QStringLiteral("plan needs --out PLAN.jsonl"), QStringLiteral("plan"));
    // Only a new file or a regular file is replaced by the plan; a named pipe is
    // never opened, a link never followed.
    if (const QString kind = irregular_kind(*out); !kind.isEmpty())
        return usage_error(QStringLiteral("cannot write the plan: %1 is a link or not a file (%2)").arg(*out, kind),
                           QStringLiteral("plan"));
    if (!QFileInfo(*out).absoluteDir().exists())
        return usage_error(QStringLiteral("no such folder for the plan: %1").arg(QFileInfo(*out).absolutePath()),
                           QStringLiteral("plan"));
    const CliOptions& options = args.options;
    if (options.report)
        return usage_error(QStringLiteral("--report belongs to merge, not to plan"), QStringLiteral("plan"));

    AppContext ctx(current_os_name());
    ctx.logger.set_debug_console(options.debug ? stderr : nullptr);
    PresetTraces preset_traces(ctx);
    QString error = take_run_options(ctx, preset_traces, options);
    if (error.isEmpty() && (ctx.settings.delete_original.get() || ctx.settings.delete_input_file.get()))
        error = QStringLiteral(
            "deleting inputs is refused in a plan: only one owner that has verified every output may delete, "
            "and the machines of a plan each see one item; run the deletion locally");
    if (!error.isEmpty())
        return usage_error(error, QStringLiteral("plan"));

    // Status lines go to standard error: standard output says what was planned.
    ConsoleView view(stderr, stderr);
    ctx.attach_view(&view);
    if (!start_program(ctx, get_app_dir()))
        return ExitFailed;
    if (refuse_unready_settings(ctx, QStringLiteral("plan"), true))
        return ExitUsage;

    JobSettings& s = ctx.settings;
    const bool folder_style = options.inputs.empty() && batch_only_options_in_effect(ctx);
    const QString dest = folder_style ? s.dest_folder.get() : s.dest_folder.get().trimmed();
    const QJsonObject snapshot = settings_snapshot(s);
    std::vector<PlanItem> items;
    const QStringList files = planned_files(ctx, options, folder_style);
    for (const QString& source : files) {
        PlanItem item;
        item.index = static_cast<int>(items.size());
        item.source = folder_style ? QDir::cleanPath(source) : source;
        item.dest = dest;
        item.output = output_path_for(s, item.source, output_folder_for(s, item.source, dest));
        item.style = folder_style ? QStringLiteral("folder") : QStringLiteral("queue");
        item.planned = planned_step(ctx, item.source, item.output);
        item.settings = snapshot;
        if (folder_style)
            item.subtitles = planned_subtitles(ctx, item.source);
        items.push_back(std::move(item));
    }
    const int n = static_cast<int>(items.size());
    ctx.attach_view(nullptr);
    // An empty plan is never written: it would replace a plan that may hold work.
    if (items.empty())
        return usage_error(nothing_to_plan(ctx, options), QStringLiteral("plan"));

    const QString plan_path = QFileInfo(*out).absoluteFilePath();
    if (!write_plan(plan_path, Plan{new_plan_id(), std::move(items)}, &error)) {
        print(stderr,
              QStringLiteral("%1: could not write the plan %2: %3\n").arg(QLatin1String(PROGRAM), plan_path, error));
        return ExitFailed;
    }
    QString earlier;
    if (!set_aside_results(plan_path, &earlier, &error))
        print(stderr, QStringLiteral("%1: could not set the earlier results %2 aside (%3); they belong to another "
                                     "plan and are not counted for this one\n")
                          .arg(QLatin1String(PROGRAM), results_folder(plan_path), error));
    else if (!earlier.isEmpty())
        print(stderr, QStringLiteral("The results of the earlier plan were moved to %1.\n").arg(earlier));
    print(stdout, QStringLiteral("Planned %1 item(s) into %2.\n").arg(n).arg(plan_path));
    const QString run_item = shell_quote(QFileInfo(launch_path()).absoluteFilePath()) + QStringLiteral(" run-item ") +
                             shell_quote(plan_path);
    // Slurm's default limit on a task id: one array per chunk of the plan.
    for (const ArraySubmission& chunk : plan_submissions(n)) {
        const QString command =
            chunk.offset_arguments.isEmpty() ? run_item : run_item + QLatin1Char(' ') + chunk.offset_arguments;
        print(stdout, QStringLiteral("Submit: sbatch --array=%1 --wrap %2\n").arg(chunk.array, shell_quote(command)));
    }
    print(stdout, QStringLiteral("    or: seq 0 %1 | parallel %2 {}\n").arg(n - 1).arg(run_item));
    return ExitDone;
}

}  // namespace korva::cli
