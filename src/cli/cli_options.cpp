/*
 * Turns the command line of an encoding run into job settings and a list of inputs. The option
 * tables built here carry callbacks that write into one CliOptions while the arguments are read,
 * so that object must stay in place and outlive the table. Parsing only collects: apply_settings
 * later writes the collected values into JobSettings, and check_paths holds the collected names
 * against the file system. Both answer with an empty string when all is well and otherwise with
 * the text of the first problem. The help text is made from the same option table and from the
 * settings themselves.
 */
#include "cli/cli_options.h"

#include "core/job_settings.h"
#include "core/setting_ranges.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace korva::cli {

namespace {

// A path option: its value, and its name when that could not be read.
Option path_option(const QString& spelling, const QString& value_name, CliOptions& o,
                   const std::function<void(const QString&)>& keep, const QString& help)
{
    Option option = plain_option({spelling}, value_name, help);
    option.take = [&o, keep](const Argument& value) {
        // An unreadable name does not stop the parsing. It is noted here and the value is kept all
        // the same; check_paths reports the first noted name before it looks at any path.
        if (value.unreadable)
            o.unreadable_names << value.text;
        keep(value.text);
        return QString();
    };
    return option;
}

// --jobs N: --set parallel_jobs=N, in its place among the --set options.
Option jobs_option(CliOptions& o)
{
    Option option = plain_option({QStringLiteral("--jobs")}, QStringLiteral("N"),
                                 QStringLiteral("encode N files at once (1 to 8); the same as\n"
                                                "--set parallel_jobs=N"));
    // Each use appends one more assignment, so with "--jobs 2 --jobs 4" the later 4 is the one
    // that stays.
    option.repeats = true;
    option.take = [&o](const Argument& value) {
        // Becomes an ordinary assignment, so order decides: "--jobs 4 --set parallel_jobs=2" ends
        // with 2. The number is not checked here; apply_settings does that as for every other
        // setting.
        o.sets << QStringLiteral("parallel_jobs=") + value.text;
        return QString();
    };
    return option;
}

}  // namespace

// The order of this list matters beyond the help text: queue_run_command_line inserts its own
// options by position, so an option added or moved among the first five shifts that place.
std::vector<Option> run_options(CliOptions& o)
{
    // The optional keeps "not given" apart from "given but empty": an empty --dest clears the
    // destination folder, while leaving --dest out does not touch it. The pointer is captured by
    // value because the parameter is gone once keep_in returns.
    const auto keep_in = [](std::optional<QString>* target) {
        return [target](const QString& value) { *target = value; };
    };
    return {
        list_option({QStringLiteral("--set")}, QStringLiteral("NAME=VALUE"), &o.sets,
                    QStringLiteral("set a job setting (repeatable, applied in order); on/off\n"
                                   "settings take true/false/on/off/1/0; a number must lie in\n"
                                   "the setting's range (listed below), as in the window;\n"
                                   "setting encoder makes preset follow it as picking an\n"
                                   "encoder in the window does; video_preset applies that\n"
                                   "profile and hardware_target its 1080p profile, as\n"
                                   "choosing them in the window does")),
        jobs_option(o),
        path_option(QStringLiteral("--dest"), QStringLiteral("DIR"), o, keep_in(&o.dest),
                    QStringLiteral("destination folder (dest_folder); applied after --set")),
        path_option(QStringLiteral("--source"), QStringLiteral("DIR"), o, keep_in(&o.source),
                    QStringLiteral("source folder (source_folder); applied after --set")),
        path_option(
            QStringLiteral("--add-folder"), QStringLiteral("DIR"), o,
            [&o](const QString& value) {
                // True marks a folder. Folders share one list with the plain files, which is what
                // keeps the two kinds in the order they were typed.
                o.inputs.push_back({true, value});
            },
            QStringLiteral("add the videos of a folder tree, as \"Add Folder…\" does\n"
                           "(repeatable; mixed with FILE... in the order given)")),
        path_option(QStringLiteral("--report"), QStringLiteral("FILE"), o, keep_in(&o.report),
                    QStringLiteral("write a JSON report (items, counters, history) at the end")),
        switch_option({QStringLiteral("--debug")}, &o.debug,
                      QStringLiteral("also print debug lines to standard error")),
        switch_option({QStringLiteral("-q"), QStringLiteral("--quiet")}, &o.quiet,
                      QStringLiteral("print only errors and the closing summary")),
        help_option(QStringLiteral("show this help and exit")),
        switch_option({QStringLiteral("--version")}, &o.version, QStringLiteral("show the installed version and exit")),
    };
}

CommandLine run_command_line(CliOptions& o)
{
    CommandLine line{run_options(o), {}};
    line.rules.joined_values = true;
    // Arguments that belong to no option are input files. Whether they exist is left to
    // check_paths, so a misspelt name passes here.
    line.rules.positional = [&o](const Argument& file) {
        o.inputs.push_back({false, file.text});
        if (file.unreadable)
            o.unreadable_names << file.text;
        return QString();
    };
    return line;
}

CommandLine queue_run_command_line(CliOptions& o)
{
    CommandLine line = run_command_line(o);
    const auto keep_in = [](std::optional<QString>* target) {
        return [target](const QString& value) { *target = value; };
    };
    // Position 5 is just behind --set, --jobs, --dest, --source and --add-folder, so the two
    // journal options are listed before --report.
    line.options.insert(line.options.begin() + 5,
                        {path_option(QStringLiteral("--journal"), QStringLiteral("FILE"), o, keep_in(&o.journal),
                                     QStringLiteral("keep the queue in the journal FILE while it runs, so a\n"
                                                    "run that is killed can be continued with --resume")),
                         path_option(QStringLiteral("--resume"), QStringLiteral("FILE"), o, keep_in(&o.resume),
                                     QStringLiteral("continue the queue kept in the journal FILE: done items are\n"
                                                    "not encoded again, an interrupted one starts again, failed\n"
                                                    "ones keep their attempts; --set and --dest apply on top"))});
    return line;
}

// Stops at the first bad assignment and returns its message. The assignments before it have
// already been written by then, so after an error the settings are half changed and must not be
// used for a run.
QString apply_settings(const CliOptions& options, JobSettings& settings)
{
    for (const QString& assignment : options.sets) {
        // Splits at the first equals sign only, so a value may hold more of them: "a=b=c" is the
        // name "a" with the value "b=c". "NAME=" gives an empty value, which is different from
        // having no sign at all.
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        if (eq < 0)
            return QStringLiteral("--set needs NAME=VALUE, not \"%1\"").arg(assignment);
        const QString name = assignment.left(eq);
        const QString value = assignment.mid(eq + 1);
        Setting* setting = settings.find(name);
        if (!setting)
            return QStringLiteral("unknown setting: \"%1\" (see --help for the names)").arg(name);
        // These two drive the profile rules, which would silently ignore a name they do not know.
        if (setting == &settings.video_preset || setting == &settings.hardware_target) {
            const QStringList valid = setting->choices();
            if (!valid.contains(value)) {
                const QString what =
                    setting == &settings.video_preset ? QStringLiteral("profile") : QStringLiteral("hardware target");
                // All the texts go in through one arg call, so a value typed as "%4" is shown as
                // typed and not replaced by the list of names.
                return QStringLiteral("%1: unknown %2 \"%3\"; valid names: \"%4\"")
                    .arg(name, what, value, valid.join(QStringLiteral("\", \"")));
            }
        }
        // The text is stored first because range_problem judges the setting itself, not the text.
        // A number that is out of range is therefore already in the settings when the error is
        // returned.
        QString error;
        if (!setting->set_from_text(value, &error))
            return error;
        // The window's control offers no value outside its range.
        if (const QString problem = range_problem(*setting); !problem.isEmpty())
            return problem;
        // As picking an encoder in the window: the speed list follows it.
        if (setting == &settings.encoder)
            update_available_presets(settings, settings.encoder.get());
    }
    // Absolute, as a folder chooser gives them: items and reports then name real places.
    const auto absolute = [](const QString& dir) {
        // A relative name is taken from the working directory: "out" typed in /data becomes
        // /data/out. A blank name stays empty and so means no folder.
        return dir.trimmed().isEmpty() ? QString() : QFileInfo(dir.trimmed()).absoluteFilePath();
    };
    // Done after the loop, so --dest wins over a dest_folder given with --set, wherever the two
    // stand on the command line.
    if (options.dest)
        settings.dest_folder.set(absolute(*options.dest));
    if (options.source)
        settings.source_folder.set(absolute(*options.source));
    return {};
}

QString check_paths(const CliOptions& options)
{
    // Comes first, since looking up a name that was not read correctly would only give a
    // misleading "no such file".
    if (!options.unreadable_names.isEmpty())
        return QStringLiteral("cannot read the name of: %1").arg(options.unreadable_names.first());
    if (options.resume && !options.inputs.empty())
        return QStringLiteral("--resume continues the journal's queue: give no FILE or --add-folder");
    for (const CliOptions::Input& input : options.inputs) {
        const QFileInfo info(input.path);
        if (input.folder && !info.isDir())
            return QStringLiteral("no such folder: %1").arg(input.path);
        // Existence is tested before the kind, so a missing file and a wrong kind of file get
        // different messages. A link whose target is gone counts as missing.
        if (!input.folder && !info.exists())
            return QStringLiteral("no such file: %1").arg(input.path);
        // A named pipe or a folder called like a video: nothing an encode can read.
        if (!input.folder && !info.isFile())
            return QStringLiteral("not a regular file: %1").arg(input.path);
    }
    // A blank source passes, as apply_settings turns it into an empty folder setting. Both trim
    // the name, so the folder tested is the one that will be used.
    if (options.source && !options.source->trimmed().isEmpty() && !QFileInfo(options.source->trimmed()).isDir())
        return QStringLiteral("no such folder: %1").arg(*options.source);
    if (options.report) {
        const QFileInfo report(*options.report);
        if (options.report->isEmpty() || report.isDir())
            return QStringLiteral("--report needs a file name, not \"%1\"").arg(*options.report);
        // The report itself need not exist yet, only the folder it goes into. For a bare file name
        // that is the working directory.
        if (!report.absoluteDir().exists())
            return QStringLiteral("no such folder for the report: %1").arg(report.absolutePath());
    }
    if (options.journal) {
        const QFileInfo journal(*options.journal);
        if (options.journal->isEmpty() || journal.isDir())
            return QStringLiteral("--journal needs a file name, not \"%1\"").arg(*options.journal);
        if (!journal.absoluteDir().exists())
            return QStringLiteral("no such folder for the journal: %1").arg(journal.absolutePath());
    }
    if (options.resume) {
        // Unlike --journal, this file must already be there, because the queue is read from it. It
        // also gives the comparison below a real path to compare with.
        if (!QFileInfo(*options.resume).isFile())
            return QStringLiteral("no such journal: %1").arg(*options.resume);
        // The same file, however it is named.
        if (options.journal &&
            (!QFileInfo::exists(*options.journal) ||
             QFileInfo(*options.journal).canonicalFilePath() != QFileInfo(*options.resume).canonicalFilePath()))
            return QStringLiteral("--resume keeps its own journal: --journal must name the same file");
    }
    return {};
}

namespace {

// Text is quoted so that an empty default shows as a pair of quotes and not as a blank column.
QString shown_value(const Setting& s)
{
    return s.kind() == SettingKind::Text ? QLatin1Char('"') + s.text() + QLatin1Char('"') : s.text();
}

}  // namespace

QString help_text(const JobSettings& defaults, const QString& usage, const CommandLine& line)
{
    QString text = usage +
                   QStringLiteral("Re-encodes videos with ffmpeg and ffprobe found beside this program, the\n"
                                  "same way the window program does, and runs the queue to its end.\n"
                                  "\n"
                                  "FILE... are added as \"Add Files…\" adds them (files that are not videos are\n"
                                  "left out); with neither FILE nor --add-folder the videos of the source folder\n"
                                  "are encoded, as the Start button does.\n"
                                  "\n"
                                  "install-engine downloads, checks and installs the AI upscaling engine beside\n"
                                  "this program, as \"Download / Update AI Engine…\" does; see\n"
                                  "\"korva-encoder-cli install-engine --help\".\n"
                                  "\n"
                                  "plan, run-item and merge spread one run over many machines (Slurm job arrays,\n"
                                  "GNU parallel, Kubernetes Indexed Jobs); see \"korva-encoder-cli plan --help\".\n"
                                  "\n"
                                  "Options:\n") +
                   option_lines(line.options, 21) +
                   QStringLiteral("\n"
                                  "Standard output carries the status log, line by line. On a terminal one more\n"
                                  "line, rewritten in place, shows the file being encoded with its percentage,\n"
                                  "ffmpeg's speed and the time left for the file and the run, and a summary\n"
                                  "closes the run. Messages meant for a dialog go to standard error; questions\n"
                                  "are answered no.\n"
                                  "\n"
                                  "Ctrl+C (SIGINT) once: soft stop, the current item is finished first.\n"
                                  "Ctrl+C again, SIGTERM or SIGHUP: force stop, the running encode is killed.\n"
                                  "\n"
                                  "Exit status: 0 every item done or skipped (or nothing to do), 1 an item\n"
                                  "failed or its output was not verified (or the program could not start),\n"
                                  "3 a stop left items pending, 2 usage error.\n"
                                  "\n"
                                  "Settings (name, kind, default):\n");
    // The widest name has to be known before the first row is written, so the settings are walked
    // twice.
    int width = 0;
    for (const Setting* s : defaults.all())
        width = std::max(width, static_cast<int>(s->name().size()));
    for (const Setting* s : defaults.all()) {
        // A negative field width pads on the right: with a width of 15, "encoder" is followed by 8
        // spaces. The value is filled in last, so a percent sign in it is never taken for a place
        // marker.
        text +=
            QStringLiteral("  %1  %2  %3\n").arg(s->name(), -width).arg(kind_name(s->kind()), -12).arg(shown_value(*s));
        // Two leading spaces, the name column and two more spaces: the range and choices lines
        // start under the kind.
        const QString indent(width + 4, QLatin1Char(' '));
        if (const NumberRange* range = range_of(s->name()))
            text +=
                indent +
                (range->bounded()
                     ? QStringLiteral("range: %1 to %2\n").arg(QString::number(range->min), QString::number(range->max))
                     : QStringLiteral("range: %1 or more\n").arg(range->min));
        const QStringList choices = s->choices();
        if (choices.isEmpty())
            continue;
        // Wrapped below the name column, a choice never split.
        QString line = indent + QStringLiteral("choices:");
        // The comma belongs to the piece and counts towards the 79 columns: a line of 70
        // characters still takes an 8-character piece with its space, a line of 71 wraps first.
        // The second condition, 8 being the length of "choices:", keeps the label from standing
        // alone, so a first choice that is too long runs over the limit instead.
        for (qsizetype i = 0; i < choices.size(); ++i) {
            const QString piece = choices[i] + (i + 1 < choices.size() ? QStringLiteral(",") : QString());
            if (line.size() + 1 + piece.size() > 79 && line.size() > indent.size() + 8) {
                text += line + QLatin1Char('\n');
                line = indent + QStringLiteral("         ");
            }
            line += QLatin1Char(' ') + piece;
        }
        // The loop writes a line out only when it wraps, so the last one, often the only one, is
        // still waiting here.
        text += line + QLatin1Char('\n');
    }
    return text;
}

}  // namespace korva::cli
