// The console front end, run as the real program on real clips.
#include "cli/cli_runner.h"
#include "core/job_settings.h"
#include "media/child_process.h"
#include "support/crashing_run.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace korva::test {
namespace {

// Statuses in the order of the report's items. A report that is missing or does not parse reads as
// an empty object and gives an empty list, so a comparison with the expected statuses fails
// instead of crashing.
QStringList statuses(const QJsonObject& report)
{
    QStringList out;
    for (const QJsonValue& item : report["items"].toArray())
        out << item["status"].toString();
    return out;
}

// Source paths in the order of the report's items, so comparing this list checks which files were
// taken and also the order in which they were queued or walked.
QStringList sources(const QJsonObject& report)
{
    QStringList out;
    for (const QJsonValue& item : report["items"].toArray())
        out << item["src_path"].toString();
    return out;
}

// Processes (other than zombies) whose command line mentions `text`.
QStringList processes_mentioning(const QString& text)
{
    QStringList found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        // Entries of /proc with a number for a name are processes; the others, such as "sys" and
        // "net", are not.
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // A process may end between the listing and this open, which is no error here.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates the arguments with NUL bytes. Turned into spaces, two arguments
        // such as "sleep" and "600.123" can be found as the one text "sleep 600.123". A zombie has
        // an empty command line and so matches no text a test looks for.
        const QString line = QString::fromUtf8(cmdline.readAll()).replace(QChar(0), QChar(' '));
        if (line.contains(text))
            found << entry + QStringLiteral(": ") + line;
    }
    return found;
}

// Waits for processes that are being killed to disappear.
QStringList leftover_processes(const QString& text)
{
    QStringList found = processes_mentioning(text);
    // Up to 100 looks 50 ms apart, about five seconds. What is still running after that is
    // returned, so the failing test can print the process ids and command lines.
    for (int i = 0; i < 100 && !found.isEmpty(); ++i) {
        QThread::msleep(50);
        found = processes_mentioning(text);
    }
    return found;
}

// Runs the console program on files in a folder that belongs to one test. The clip is made once
// for the suite and copied where a test needs it, while dir_ is new for each test because
// GoogleTest builds a fresh fixture every time. Tests that need other tools beside the program
// make a program folder with program_copy and start that copy.
class Cli : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clips_ = new QTemporaryDir;
        clip_ = make_clip(clips_->path(), QStringLiteral("clip.mp4"));
        ASSERT_FALSE(clip_.isEmpty());
    }
    static void TearDownTestSuite()
    {
        delete clips_;
        clips_ = nullptr;
    }

    // A copy of the shared clip at `relative` inside the test's folder.
    QString clip(const QString& relative)
    {
        // QFile::copy does not overwrite, so asking twice for the same name in one test fails. A
        // test that loops over cases makes its clip before the loop or removes the old one first.
        const QString path = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::copy(clip_, path)) << path.toStdString();
        return path;
    }
    QString text_file(const QString& relative, const QByteArray& content = "not a video\n")
    {
        const QString path = dir_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Opening for writing empties an existing file, so unlike clip() this may be called again
        // for the same name. The file is closed when the function returns, before a program under
        // test can open it.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QString path(const QString& relative) const { return dir_.filePath(relative); }

    // A program folder of its own at `relative`: a copy of the front end with
    // ffmpeg beside it, and ffprobe, or a stand-in for it when `ffprobe` is a
    // shell script body (the real one is in $REAL_FFPROBE).
    QString program_copy(const QString& relative, const QString& ffprobe = {})
    {
        const QString program = path(relative);
        QDir().mkpath(program);
        // Copied, not linked, because the program looks for ffprobe in its own folder and that
        // folder has to be this one.
        EXPECT_TRUE(QFile::copy(cli(), program + "/korva-encoder-cli"));
        QFile::setPermissions(program + "/korva-encoder-cli", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(QFile::link(QDir(bin_dir()).filePath("ffmpeg"), program + "/ffmpeg"));
        // In the script case the line that sets REAL_FFPROBE comes first, so the body can hand a
        // call on to the real tool. The body is joined on after the substitution, which leaves a
        // percent sign in it as it is.
        if (ffprobe.isEmpty())
            EXPECT_TRUE(QFile::link(QDir(bin_dir()).filePath("ffprobe"), program + "/ffprobe"));
        else
            write_script(program, "ffprobe",
                         QStringLiteral("REAL_FFPROBE='%1'\n").arg(QDir(bin_dir()).filePath("ffprobe")) + ffprobe);
        return program + "/korva-encoder-cli";
    }

    // Fast encodes for every run.
    static QStringList fast() { return {"--set", "encoder=libx264", "--set", "preset=ultrafast"}; }

    QTemporaryDir dir_;
    static inline QTemporaryDir* clips_ = nullptr;
    static inline QString clip_;
};

// ---------------------------------------------------------------- usage

struct UsageCase {
    // Shown by SCOPED_TRACE when a check fails, so the failing row can be told from the others.
    const char* name;
    QStringList args;
    QString named;  // what the message must name
};

// Each wrong command line has to end with status 2, name the culprit on standard error, print
// nothing on standard output and leave the destination folder uncreated. Status 2 keeps usage
// errors apart from a run that failed, which gives 1.
TEST_F(Cli, UsageErrorsExitWithTwoBeforeAnythingRuns)
{
    const QString video = clip("a.mp4");
    const QString dest = path("out");
    const QString missing = path("nowhere/b.mp4");
    const QString pipe = path("pipe.mp4");
    // Opening a pipe that has no writer blocks, so a program that tried to read this one would
    // hang until the time limit. The name ends in .mp4 so that the extension alone does not rule
    // it out.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder_named_like_a_video = path("folder.mp4");
    QDir().mkpath(folder_named_like_a_video);
    const std::vector<UsageCase> cases{
        {"unknown setting", {"--set", "no_such_setting=1", video}, "no_such_setting"},
        {"whole number wanted", {"--set", "quality=high", video}, "quality"},
        {"real number wanted", {"--set", "audio_volume=abc", video}, "audio_volume"},
        {"on/off wanted", {"--set", "remove_audio=maybe", video}, "remove_audio"},
        {"no equals sign", {"--set", "quality", video}, "NAME=VALUE"},
        {"unknown option", {"--bogus", video}, "--bogus"},
        {"value on a switch", {"--debug=yes", video}, "--debug"},
        {"missing file", {missing}, "no such file: " + missing},
        {"a named pipe", {pipe}, "not a regular file: " + pipe},
        {"a folder named like a video",
         {folder_named_like_a_video},
         "not a regular file: " + folder_named_like_a_video},
        {"missing folder", {"--add-folder", path("nowhere")}, path("nowhere")},
        {"missing source folder", {"--source", path("nowhere")}, path("nowhere")},
        {"nothing given at all", {}, "nothing to encode"},
        {"source folder setting missing", {"--set", "source_folder=" + path("nowhere")}, path("nowhere")},
        {"source folder setting is a file", {"--set", "source_folder=" + video}, video},
        {"report in a missing folder", {"--report", path("nowhere/r.json"), video}, path("nowhere")},
        {"option without its value", {video, "--dest"}, "--dest"},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid destination goes in front, so the words of the case stay last. The case that
        // ends in a bare "--dest" depends on this: nothing may follow that could be taken as its
        // value.
        QStringList args = QStringList{"--dest", dest} + c.args;
        const CliRun r = run_cli(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_TRUE(r.err.contains(c.named)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.join('\n').toStdString();
        // Every case names this folder as its destination, so its absence shows that the command
        // was refused before any output was prepared.
        EXPECT_FALSE(QFileInfo::exists(dest)) << "something ran";
    }
}

// A file name whose bytes are not UTF-8 cannot be held by the program's file
// names; it is refused by name instead of being reported missing.
TEST_F(Cli, RunNamesTheDefaultCommandAndDoesTheSame)
{
    const QString video = clip("in/a.mp4");
    const QString empty = QFileInfo(text_file("empty/notes.txt")).path();
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"help", {"--help"}},
        {"help among files", {video, "-h"}},
        {"version", {"--version"}},
        {"unknown option", {"--bogus", video}},
        {"a usage problem beats help", {"--help", "--debug=yes"}},
        {"a value joined to its option", {"--set=quality=x", video}},
        {"a missing file", {path("nowhere.mp4")}},
        {"nothing to encode", {}},
        {"a source folder without videos", {"--source", empty, "--set", "max_retries=0"}},
        {"only a file that is not a video", {"--quiet", text_file("notes.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun without = run_cli(c.args);
        const CliRun with = run_cli(QStringList{"run"} + c.args);
        EXPECT_EQ(with.exit_code, without.exit_code);
        EXPECT_EQ(with.out, without.out);
        EXPECT_EQ(with.err, without.err);
    }
    // The program's help names the command.
    EXPECT_TRUE(run_cli({"run", "--help"}).out.contains("   or: korva-encoder-cli run [OPTION]... [FILE]..."));
}

TEST_F(Cli, AFileNamedLikeACommandGoesThroughAfterTheEndOfOptions)
{
    // Files that are not videos: the queue stays empty, and says so.
    text_file("here/run");
    text_file("here/plan");
    const struct {
        QStringList args;
        int exit_code;
        QString said;  // on standard output, or standard error for a usage error
    } cases[] = {
        {{"--", "run"}, 0, "⚠️ Queue is empty."},
        {{"--", "plan"}, 0, "⚠️ Queue is empty."},
        {{"run", "run"}, 0, "⚠️ Queue is empty."},
        {{"run", "--", "plan"}, 0, "⚠️ Queue is empty."},
        {{"--", "merge"}, 2, "no such file: merge"},
        {{"plan", "--out", "p.jsonl", "--", "run"}, 2, "nothing to plan: no video among the inputs"},
        {{"plan"}, 2, "plan needs --out PLAN.jsonl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = run_cli(c.args, kCliTimeoutMs, path("here"));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err.toStdString();
        if (c.exit_code == 2)
            EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
        else
            EXPECT_TRUE(r.out.contains(c.said)) << r.out.join('\n').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path("here/p.jsonl")));
}

// A file name whose bytes are not UTF-8 cannot be held by the program's file
// names; it is refused by name instead of being reported missing.
TEST_F(Cli, AFileNameThatIsNotUtf8IsRefusedByName)
{
    // Byte strings are used from here on, because a QString cannot carry the broken name to the
    // file system unchanged.
    const std::string folder = QFile::encodeName(dir_.path()).toStdString();
    // In UTF-8 the byte 0xE9 announces two more bytes of the same character, but a "." follows, so
    // the name does not decode. The script below writes the same byte in octal: 351 is 3*64 + 5*8
    // + 1 = 233, which is 0xE9.
    const std::string raw = folder + "/caf\xe9.mp4";
    std::filesystem::copy_file(QFile::encodeName(clip_).toStdString(), raw);
    // The raw bytes reach the front end through a shell, which passes them on unchanged.
    const QString script =
        write_script(dir_.path(), "run.sh",
                     QStringLiteral("exec \"%1\" --dest \"%2\" \"$(printf '%s/caf\\351.mp4' \"%3\")\"\n")
                         .arg(cli(), path("out"), dir_.path()));
    ChildOptions options;
    options.merge_output = false;
    options.timeout_ms = kCliTimeoutMs;
    const ChildResult r = run_child(script, {}, options);
    EXPECT_EQ(r.exit_code, 2);
    const QString err = QString::fromUtf8(r.errors);
    // The comparison stops at "/caf" and so leaves open how the message shows the byte that cannot
    // be decoded.
    EXPECT_TRUE(err.contains("cannot read the name of: " + dir_.path() + "/caf")) << err.toStdString();
    EXPECT_TRUE(r.output.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

// The help text is compared with the settings object itself, so a setting added to the program
// without a line in the help, or with a different default there, fails this test with no change to
// the test.
TEST_F(Cli, HelpListsOptionsAndEverySettingWithKindAndDefault)
{
    const CliRun r = run_cli({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    const QString help = r.out.join('\n');
    for (const char* option :
         {"--set NAME=VALUE", "--dest DIR", "--source DIR", "--add-folder DIR", "--report FILE", "--debug", "--help"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;

    // The search for settings starts at this heading, so an option line further up cannot be
    // mistaken for a setting.
    const auto settings_start = std::find(r.out.begin(), r.out.end(), "Settings (name, kind, default):");
    ASSERT_NE(settings_start, r.out.end());
    const JobSettings defaults(QStringLiteral("Linux"));
    for (const Setting* s : defaults.all()) {
        // Text defaults are shown in quotes, which makes an empty default visible as two quote
        // marks. Other kinds are shown bare.
        const QString shown = s->kind() == SettingKind::Text ? '"' + s->text() + '"' : s->text();
        // simplified() removes the indent and folds the column padding into single spaces. The
        // space added to the name keeps a setting from matching another one whose name merely
        // begins the same way.
        const auto line = std::find_if(settings_start, r.out.end(),
                                       [&](const QString& l) { return l.simplified().startsWith(s->name() + ' '); });
        ASSERT_NE(line, r.out.end()) << s->name().toStdString();
        EXPECT_TRUE(line->contains(kind_name(s->kind()))) << line->toStdString();
        EXPECT_TRUE(line->trimmed().endsWith(shown)) << line->toStdString();
    }
}

// A missing tool gives status 1, not the 2 of a usage error: the command line itself is fine. The
// message has to name the path beside the copy, which shows where the program looked.
TEST_F(Cli, RefusesToStartWithoutFfprobeBesideIt)
{
    // A copy of the program in a folder that holds no tools.
    const QString lonely = path("bin/korva-encoder-cli");
    QDir().mkpath(path("bin"));
    ASSERT_TRUE(QFile::copy(cli(), lonely));
    ChildOptions options;
    options.merge_output = false;
    options.timeout_ms = kCliTimeoutMs;
    const ChildResult r = run_child(lonely, {clip("a.mp4")}, options);
    EXPECT_EQ(r.exit_code, 1);
    // The whole of standard error is compared, so no further message may come with this one.
    EXPECT_EQ(QString::fromUtf8(r.errors).trimmed(), "ffprobe not found or not executable: " + path("bin/ffprobe"));
    EXPECT_TRUE(r.output.isEmpty());
}

// ---------------------------------------------------------------- runs

TEST_F(Cli, EncodesTheGivenFilesAndReportsEveryItem)
{
    const QString a = clip("in/a.mp4");
    const QString b = clip("in/b.mp4");
    // Passed between the two clips further down, so leaving it out must not disturb the order or
    // the files after it.
    const QString notes = text_file("in/notes.txt");
    const QString dest = path("out");
    const QString report_path = path("report.json");
    // On/off words in every spelling; the last write of a setting wins.
    const QStringList words{"--set", "upscale_sharpen=true",
                            "--set", "upscale_enhanced_lanczos=on",
                            "--set", "upscale_enhanced_denoise=1",
                            "--set", "upscale_enhanced_deblock=TRUE",
                            "--set", "upscale_enhanced_deblock=0",
                            "--set", "normalize_audio=on",
                            "--set", "normalize_audio=false",
                            "--set", "remove_audio=1",
                            "--set", "remove_audio=off"};
    const CliRun r =
        run_cli(fast() + words + QStringList{"--dest", dest, "--report", report_path, "--debug", a, notes, b});

    EXPECT_EQ(r.exit_code, 0) << r.out.join('\n').toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("frame=")) << "ffmpeg's lines are debug lines, on standard error";
    // Standard output is the status log: the run's lines in order, no debug lines.
    const QStringList expected_in_order{"🚚 Queue started.", "🎬 Now encoding: a.mp4", "🎬 Now encoding: b.mp4",
                                        "🎉 Queue finished."};
    // Each line is searched for after the place of the one before. Found at 3, then missing (-1),
    // then found at 9: the second check fails, `at` stays 3 and the third search still starts at
    // 4, so one missing line does not spoil the checks after it.
    qsizetype at = -1;
    for (const QString& line : expected_in_order) {
        const qsizetype found = r.out.indexOf(line, at + 1);
        EXPECT_GT(found, at) << line.toStdString() << "\n" << r.out.join('\n').toStdString();
        at = std::max(at, found);
    }
    for (const QString& line : r.out)
        EXPECT_FALSE(line.startsWith("frame=") || line.contains("ffmpeg version")) << line.toStdString();

    const QJsonObject report = read_json(report_path);
    const QJsonArray items = report["items"].toArray();
    // Must stop the test when it fails, because items[0] and items[1] are read further down.
    ASSERT_EQ(items.size(), 2) << "the text file is left out";
    EXPECT_EQ(sources(report), (QStringList{a, b}));
    // Added up from the files on disk and compared with the report's counters below, so the
    // expected totals do not depend on how large the encoder makes its output.
    qint64 source_sizes = 0, output_sizes = 0;
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        SCOPED_TRACE(item["src_path"].toString().toStdString());
        EXPECT_GT(item["id"].toInteger(), 0);
        EXPECT_EQ(item["dest_folder"].toString(), dest);
        EXPECT_EQ(item["status"].toString(), "done");
        EXPECT_EQ(item["attempts"].toInt(), 1);
        EXPECT_TRUE(item["last_error"].isNull());
        const QString output = item["output_path"].toString();
        EXPECT_EQ(QFileInfo(output).absolutePath(), dest);
        EXPECT_TRUE(QFileInfo(output).isFile()) << output.toStdString();
        source_sizes += QFileInfo(item["src_path"].toString()).size();
        output_sizes += QFileInfo(output).size();

        const QJsonObject src_info = item["src_info"].toObject();
        EXPECT_EQ(src_info["codec"].toString(), "h264");
        EXPECT_EQ(src_info["res"].toString(), "64x64");
        const QJsonObject plan = item["plan_info"].toObject();
        EXPECT_EQ(plan["encoder"].toString(), "libx264");
        EXPECT_EQ(plan["preset"].toString(), "ultrafast");
        // This run sets no quality, so 22 comes from the program. The folder test sets quality=30
        // and finds 30 in the same field.
        EXPECT_EQ(plan["crf"].toInt(), 22);
        // Follows from the settings given above: the deblock setting is written as TRUE and then
        // as 0, so it ends up off, and the two audio settings go from on to off in the same way.
        for (const char* on : {"upscale_sharpen", "upscale_enhanced_lanczos", "upscale_enhanced_denoise"})
            EXPECT_TRUE(plan[on].toBool()) << on;
        for (const char* off : {"upscale_enhanced_deblock", "normalize_audio", "remove_audio"})
            EXPECT_FALSE(plan[off].toBool()) << off;
    }
    EXPECT_NE(items[0]["id"].toInteger(), items[1]["id"].toInteger());

    const QJsonObject counters = report["counters"].toObject();
    EXPECT_EQ(counters["total_videos"].toInteger(), 2);
    EXPECT_EQ(counters["completed_videos"].toInteger(), 2);
    EXPECT_EQ(counters["original_size_total"].toInteger(), source_sizes);
    EXPECT_EQ(counters["final_size_total"].toInteger(), output_sizes);
    EXPECT_EQ(counters["skipped_files"].toInteger(), 0);
    EXPECT_EQ(counters["skipped_size_total"].toInteger(), 0);

    // The history is one text with line breaks. Splitting it lets the file headings be compared as
    // whole lines, so "a.mp4:" inside a longer line does not count.
    const QStringList history = report["history"].toString().split('\n');
    EXPECT_TRUE(history.contains("a.mp4:"));
    EXPECT_TRUE(history.contains("b.mp4:"));
    EXPECT_TRUE(std::any_of(history.begin(), history.end(),
                            [](const QString& l) { return l.startsWith("💾 Total Savings: "); }));
    EXPECT_TRUE(report["history"].toString().endsWith('\n'));
}

struct OutcomeCase {
    const char* name;
    QStringList sets;
    bool with_good;    // a real clip first
    bool with_broken;  // then a ".mp4" that holds text
    int exit_code;
    QStringList statuses;
    // Tries the broken file must have used, the first one included: max_retries=0 gives 1 and
    // max_retries=1 gives 2.
    int broken_attempts;
    // Also used to work out the skipped bytes: this number times the size of the good clip.
    qint64 skipped_files;
};

// A skipped item leaves the exit status at 0, while one failed item makes it 1 even when the
// others are fine. The broken file has a video's name but holds text, so it is queued by its name
// and fails later.
TEST_F(Cli, ExitStatusFollowsHowTheItemsEnded)
{
    const QStringList skip_rule{"--set", "skip_if_same_resolution=on"};
    // Every item done gives 0: see EncodesTheGivenFilesAndReportsEveryItem.
    const std::vector<OutcomeCase> cases{
        {"skipped by the rules", skip_rule, true, false, 0, {"skipped"}, 0, 1},
        {"one failed, one skipped",
         skip_rule + QStringList{"--set", "max_retries=0"},
         true,
         true,
         1,
         {"skipped", "failed"},
         1,
         1},
        {"failed after a retry", {"--set", "max_retries=1"}, false, true, 1, {"failed"}, 2, 0},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so an output or report of an earlier case cannot affect the
        // next one.
        QTemporaryDir work;
        const QString good = QDir(work.path()).filePath("good.mp4");
        // Copied even when the case does not pass it to the program, because its size is needed
        // for the check of the skipped bytes at the end.
        ASSERT_TRUE(QFile::copy(clip_, good));
        QStringList files;
        if (c.with_good)
            files << good;
        if (c.with_broken) {
            const QString broken = QDir(work.path()).filePath("broken.mp4");
            QFile f(broken);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("this is no video\n");
            files << broken;
        }
        const QString report_path = QDir(work.path()).filePath("report.json");
        const CliRun r =
            run_cli(fast() + c.sets +
                    QStringList{"--dest", QDir(work.path()).filePath("out"), "--report", report_path} + files);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out.join('\n').toStdString();
        // Holds for the failed cases too: an item that fails is told on standard output and in the
        // report, not on standard error.
        EXPECT_TRUE(r.err.isEmpty()) << "no debug lines without --debug: " << r.err.toStdString();
        const QJsonObject report = read_json(report_path);
        EXPECT_EQ(statuses(report), c.statuses);
        if (c.with_broken) {
            // The broken file is added after the good one, so it is the last item whether or not a
            // good one is there.
            const QJsonObject broken = report["items"].toArray().last().toObject();
            EXPECT_EQ(broken["attempts"].toInt(), c.broken_attempts);
            EXPECT_EQ(broken["last_error"].toString(), "Encode failed");
            EXPECT_TRUE(broken["output_path"].isNull());
        }
        const QJsonObject counters = report["counters"].toObject();
        EXPECT_EQ(counters["skipped_files"].toInteger(), c.skipped_files);
        EXPECT_EQ(counters["skipped_size_total"].toInteger(), c.skipped_files * QFileInfo(good).size());
        EXPECT_TRUE(r.out.contains("🎉 Queue finished."));
    }
}

// Six files lie under the source folder and three are taken. The text file is no video,
// "converted" is a folder word and "sample" a file word that rule the other two out. The debug
// line below must give the same count of 3.
TEST_F(Cli, WithoutFilesEncodesTheSourceFolderAsStartDoes)
{
    const QString source = path("src");
    const QString a = clip("src/a.mp4");
    const QString b = clip("src/b.mp4");
    const QString c = clip("src/sub/c.mp4");
    clip("src/converted/d.mp4");  // folder word
    clip("src/sample_e.mp4");     // file word
    text_file("src/notes.txt");
    const QString dest = path("out");
    const QString report_path = path("report.json");
    // The skip rule ends every item after its probe: the order is what counts here.
    const CliRun r = run_cli(QStringList{"--set", "skip_if_same_resolution=on", "--source", source, "--dest", dest,
                                         "--report", report_path, "--debug"});

    EXPECT_EQ(r.exit_code, 0) << r.out.join('\n').toStdString();
    const QJsonObject report = read_json(report_path);
    // The files of a folder come before those of its subfolders.
    EXPECT_EQ(sources(report), (QStringList{a, b, c})) << "walk order";
    for (const QJsonValue& item : report["items"].toArray()) {
        EXPECT_EQ(item["dest_folder"].toString(), dest);
        EXPECT_EQ(item["status"].toString(), "skipped");
        EXPECT_TRUE(item["src_info"].toObject().isEmpty()) << "the prefill takes no snapshots";
        EXPECT_TRUE(item["plan_info"].toObject().isEmpty());
    }
    // Debug lines go to standard error only.
    const QString prefilled = "🧾 Prefilled queue with 3 file(s) from Source.";
    EXPECT_TRUE(r.err.contains(prefilled)) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(prefilled));
    EXPECT_TRUE(r.out.contains("🎉 Queue finished."));
}

// A folder named between two files has to put its contents between them, so the report must list
// x, then a and b from the folder, then y. Unlike the prefill from a source folder, items added
// this way carry details of the source and the plan.
TEST_F(Cli, AddFolderAndFilesKeepTheirOrderAndTakeSnapshots)
{
    const QString x = clip("x.mp4");
    const QString a = clip("folder/a.mp4");
    const QString b = clip("folder/deeper/b.mp4");
    clip("folder/converted/skip.mp4");
    // The extension is in capitals and the file still has to count as a video.
    const QString y = clip("y.MP4");
    const QString report_path = path("report.json");
    // Picking an encoder makes the speed preset follow its list, as in the window.
    const CliRun r = run_cli(QStringList{"--set", "quality=30", "--set", "preset=ultrafast", "--set",
                                         "encoder=h264_vaapi", "--set", "skip_if_same_resolution=on", "--dest",
                                         path("out"), "--report", report_path, x, "--add-folder", path("folder"), y});

    EXPECT_EQ(r.exit_code, 0) << r.out.join('\n').toStdString();
    // The folder holds three clips, but the one under "converted" is left out by its folder word.
    EXPECT_TRUE(r.out.contains("➕ Added 2 file(s) from folder."));
    const QJsonObject report = read_json(report_path);
    EXPECT_EQ(sources(report), (QStringList{x, a, b, y}));
    for (const QJsonValue& item : report["items"].toArray()) {
        EXPECT_EQ(item["src_info"].toObject()["res"].toString(), "64x64");
        EXPECT_EQ(item["plan_info"].toObject()["crf"].toInt(), 30);
        // "ultrafast" was set first and is not on the list of the encoder picked after it, so the
        // preset has changed to "speed". The item is skipped before its encode, so the machine
        // needs no such hardware.
        EXPECT_EQ(item["plan_info"].toObject()["preset"].toString(), "speed");
    }
    EXPECT_EQ(statuses(report), (QStringList{"skipped", "skipped", "skipped", "skipped"}));
}

TEST_F(Cli, ProfilesAndHardwareTargetsActAsInTheWindowInTheOrderGiven)
{
    // One row is a list of settings, applied from left to right, and the plan they must lead to.
    // In the second row mkv is set first and mp4 is expected, because the hardware target brings
    // in a whole profile that overwrites it. In the fourth row the encoder comes after the
    // profile, so it alone changes and the size stays 3840x2160.
    struct Case {
        const char* name;
        QStringList sets;
        const char* encoder;
        const char* preset;
        const char* resolution;
        const char* framerate;
        const char* output_format;
    };
    // Every item is skipped (a tiny clip's bit rate is low), so only the plan is looked at.
    const std::vector<Case> cases{
        {"a profile", {"video_preset=CPU 480p"}, "libx265", "fast", "640x480", "30", "mp4"},
        {"a hardware target applies its 1080p profile",
         {"output_format=mkv", "hardware_target=Intel GPU"},
         "hevc_qsv",
         "fast",
         "1920x1080",
         "30",
         "mp4"},
        {"a profile narrows the speed list",
         {"encoder=libx264", "video_preset=AMD GPU 720p"},
         "hevc_vaapi",
         "speed",
         "1280x720",
         "30",
         "mp4"},
        {"a later hand change keeps the rest of the profile",
         {"video_preset=CPU 4K", "encoder=libx264"},
         "libx264",
         "fast",
         "3840x2160",
         "30",
         "mp4"},
        {"a later hardware target replaces the profile",
         {"video_preset=CPU 720p", "hardware_target=Nvidia GPU"},
         "hevc_nvenc",
         "fast",
         "1920x1080",
         "30",
         "mp4"},
    };
    // Made once before the loop, since clip() cannot copy onto a file that exists.
    const QString video = clip("a.mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The low bit rate rule ends each item before its encode. Hardware encoders can then
        // appear in the plan on a machine that has none.
        QStringList args{"--set", "skip_if_low_bitrate=on", "--dest", path("out"), "--report", path("report.json")};
        for (const QString& set : c.sets)
            args << "--set" << set;
        const CliRun r = run_cli(args << video);
        // Stops here when the run fails; otherwise the report of the case before, written to the
        // same path, would be read as this one's.
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
        const QJsonObject report = read_json(path("report.json"));
        EXPECT_EQ(statuses(report), QStringList{"skipped"});
        const QJsonObject plan = report["items"][0]["plan_info"].toObject();
        EXPECT_EQ(plan["encoder"].toString(), c.encoder);
        EXPECT_EQ(plan["preset"].toString(), c.preset);
        EXPECT_EQ(plan["resolution"].toString(), c.resolution);
        EXPECT_EQ(plan["framerate"].toString(), c.framerate);
        EXPECT_EQ(plan["output_format"].toString(), c.output_format);
    }
}

TEST_F(Cli, AProfileShapesTheRealEncode)
{
    const QString video = clip("a.mp4");
    const QString dest = path("out");
    // The order matters: the preset set after the profile replaces the profile's own "fast" and
    // keeps the encode short, while codec, size and frame rate stay as the profile set them.
    const CliRun r = run_cli({"--set", "video_preset=CPU 480p", "--set", "preset=ultrafast", "--dest", dest, video});
    ASSERT_EQ(r.exit_code, 0) << r.out.join('\n').toStdString() << r.err.toStdString();
    ChildOptions options;
    options.merge_output = false;
    // The output is measured with ffprobe and not taken from the report, so this checks what was
    // encoded and not what was planned. The 64x64 clip has to come out as 640x480.
    const ChildResult probe =
        run_child(ffprobe(),
                  {"-v", "error", "-select_streams", "v:0", "-show_entries",
                   "stream=codec_name,width,height,r_frame_rate", "-of", "json", QDir(dest).filePath("a.mp4")},
                  options);
    const QJsonObject stream = QJsonDocument::fromJson(probe.output).object()["streams"][0].toObject();
    EXPECT_EQ(stream["codec_name"].toString(), "hevc");
    EXPECT_EQ(stream["width"].toInt(), 640);
    EXPECT_EQ(stream["height"].toInt(), 480);
    // ffprobe gives the rate as a fraction, so 30 frames per second reads "30/1".
    EXPECT_EQ(stream["r_frame_rate"].toString(), "30/1");
}

// Profile names are matched with their case: "cpu 480p" is refused although "CPU 480p" exists. The
// message has to list valid names in quotes, which the cases check by a few samples from the list.
TEST_F(Cli, AnUnknownProfileOrHardwareTargetIsAUsageErrorListingTheNames)
{
    const QString video = clip("a.mp4");
    const struct {
        const char* set;
        QStringList named;
    } cases[] = {
        {"video_preset=CPU 9K", {"CPU 9K", "\"Custom\"", "\"CPU 480p\"", "\"Intel QSV 8K\""}},
        {"video_preset=cpu 480p", {"\"CPU 480p\""}},
        {"hardware_target=GPU", {"GPU", "\"CPU\"", "\"Nvidia GPU\"", "\"AMD GPU\"", "\"Intel GPU\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const CliRun r = run_cli({"--set", c.set, "--dest", path("out"), video});
        EXPECT_EQ(r.exit_code, 2);
        for (const QString& name : c.named)
            EXPECT_TRUE(r.err.contains(name)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path("out")));
    }
}

TEST_F(Cli, NothingToDoEndsWithZero)
{
    // The fixture helpers run while this table is built, so the files exist before the first case
    // starts. The second row writes a text file only to get a folder without videos and passes
    // that folder as the source.
    const struct {
        const char* name;
        QStringList args;
        QString said;
    } cases[] = {
        {"only files that are not videos", {text_file("notes.txt")}, "⚠️ Queue is empty."},
        {"a source folder without videos", {"--source", QFileInfo(text_file("empty/notes.txt")).path()}, "🎉 All done."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString report_path = path("report.json");
        const CliRun r = run_cli(QStringList{"--report", report_path} + c.args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.out.contains(c.said)) << r.out.join('\n').toStdString();
        EXPECT_TRUE(read_json(report_path)["items"].toArray().isEmpty());
    }
}

// ---------------------------------------------------------------- stops

// Starts the front end and reads its status lines until `trigger` shows.

TEST_F(Cli, FirstInterruptFinishesTheCurrentItemAndLeavesTheRestPending)
{
    const QString a = clip("a.mp4");
    const QString b = clip("b.mp4");
    const QString c = clip("c.mp4");
    const QString report_path = path("report.json");
    // The delay keeps the first item busy while the signal arrives.
    RunningCli run(fast() + QStringList{"--set", "delay=1", "--dest", path("out"), "--report", report_path, a, b, c});
    ASSERT_TRUE(run.read_until("🕐 Waiting 1 seconds before encoding a.mp4...")) << run.lines().join('\n').toStdString();
    run.send(SIGINT);
    EXPECT_EQ(run.finish(), 3);

    const QStringList& out = run.lines();
    EXPECT_TRUE(out.contains("🛑 Stopping after current file...")) << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains("🛑 Soft stop: will exit after this item."));
    EXPECT_EQ(out.mid(out.size() - 2),
              (QStringList{"🎉 Queue finished.", "🛑 Run stopped: 1 done, 0 failed, 0 skipped, 2 pending."}));
    EXPECT_TRUE(out.contains("🎬 Now encoding: a.mp4"));
    EXPECT_FALSE(out.contains("🎬 Now encoding: b.mp4"));
    const QJsonObject report = read_json(report_path);
    EXPECT_EQ(statuses(report), (QStringList{"done", "pending", "pending"}));
    EXPECT_TRUE(QFileInfo(report["items"][0]["output_path"].toString()).isFile());
    EXPECT_EQ(report["counters"]["completed_videos"].toInteger(), 1);
    EXPECT_EQ(report["counters"]["total_videos"].toInteger(), 3);
    EXPECT_TRUE(report["history"].toString().contains("a.mp4:"));
    EXPECT_EQ(report["items"][1]["attempts"].toInt(), 0);
}

struct ForceCase {
    const char* name;
    // Each signal, then the status line it must bring before the next is sent
    // (two quick signals of one kind may merge into one).
    std::vector<std::pair<int, QString>> steps;
    bool ends_cleanly;  // false: the front end itself is killed
};

TEST_F(Cli, ForceStopKillsTheEncodeAndNoChildOutlivesTheFrontEnd)
{
    // A clip that takes many seconds to encode at 60 frames per second, made in a moment.
    const QString source = dir_.filePath("long.mp4");
    ASSERT_TRUE(run_child(ffmpeg(), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=1:duration=900",
                                     "-c:v", "libx264", "-preset", "ultrafast", source})
                    .ok());
    const std::vector<ForceCase> cases{
        {"SIGTERM", {{SIGTERM, {}}}, true},
        {"SIGHUP: the terminal was closed", {{SIGHUP, {}}}, true},
        {"second Ctrl+C", {{SIGINT, "🛑 Stopping after current file..."}, {SIGINT, {}}}, true},
        {"front end killed outright", {{SIGKILL, {}}}, false},
    };
    for (const ForceCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        const QString report_path = QDir(work.path()).filePath("report.json");
        const QString dest = QDir(work.path()).filePath("out");
        RunningCli run(fast() + QStringList{"--set", "framerate=60", "--dest", dest, "--report", report_path, source});
        ASSERT_TRUE(run.read_until("🎬 Now encoding: long.mp4")) << run.lines().join('\n').toStdString();
        // Only ffmpeg names a file in the destination: wait until it really encodes.
        const QString output = QDir(dest).filePath("long");
        for (int i = 0; i < 200 && processes_mentioning(output).isEmpty(); ++i)
            QThread::msleep(25);
        ASSERT_FALSE(processes_mentioning(output).isEmpty()) << "ffmpeg never started";
        for (const auto& [sig, answer] : c.steps) {
            run.send(sig);
            if (!answer.isEmpty()) {
                ASSERT_TRUE(run.read_until(answer)) << run.lines().join('\n').toStdString();
            }
        }
        const int status = run.finish();
        // The front end has ended; nothing it started may still run.
        EXPECT_TRUE(leftover_processes(output).isEmpty()) << leftover_processes(output).join('\n').toStdString();
        if (!c.ends_cleanly) {
            EXPECT_EQ(status, -1);
            continue;
        }
        const QStringList& out = run.lines();
        EXPECT_EQ(status, 3) << out.join('\n').toStdString();
        EXPECT_TRUE(out.contains("💥 Force stopping immediately...")) << out.join('\n').toStdString();
        EXPECT_TRUE(out.contains("💥 Force stop! Killing ffmpeg."));
        EXPECT_EQ(out.mid(out.size() - 2),
                  (QStringList{"🎉 Queue finished.",
                               "💥 Run stopped by Force Stop: 0 done, 0 failed, 0 skipped, 1 pending."}));
        const QJsonObject report = read_json(report_path);
        EXPECT_EQ(statuses(report), QStringList{"pending"});
        EXPECT_EQ(report["items"][0]["attempts"].toInt(), 0) << "a stopped attempt is not counted";
        EXPECT_TRUE(QDir(dest).entryList(QDir::Files).isEmpty()) << "no partial output is kept";
    }
}

TEST_F(Cli, AStopNeverWaitsForProbesOfFilesThatWillNotRun)
{
    // Probes of the later files hang until they are killed; a stop must not wait for them.
    const QString marker = QStringLiteral("sleep 600.%1").arg(QCoreApplication::applicationPid());
    const QString program = program_copy("program", QStringLiteral("case \"$*\" in *later*) exec %1 ;; esac\n"
                                                                   "exec \"$REAL_FFPROBE\" \"$@\"\n")
                                                        .arg(marker));
    clip("src/a.mp4");
    clip("src/later1.mp4");
    clip("src/later2.mp4");
    // Naming the files one by one puts them in the queue, where each is probed as it is added. The
    // last case passes the folder as the source and so takes the other road.
    const QStringList queue_road{path("src/a.mp4"), path("src/later1.mp4"), path("src/later2.mp4")};
    const struct {
        const char* name;
        QStringList inputs;
        std::vector<int> signals_sent;  // while the first file waits its turn
        bool probed_at_once;            // the queue probes every item as it is added
    } cases[] = {
        {"soft stop, queue", queue_road, {SIGINT}, true},
        {"soft then force stop", queue_road, {SIGINT, SIGINT}, true},
        {"termination", queue_road, {SIGTERM}, true},
        // The folder road (subtitles are embedded) probes the next file while one encodes.
        {"soft stop, folder road", {"--set", "subtitle_mode=embed", "--source", path("src")}, {SIGINT}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the output of the case before, so that the first file is encoded anew in each
        // case.
        QDir(path("out")).removeRecursively();
        RunningCli run(program, fast() + QStringList{"--debug", "--set", "delay=1", "--dest", path("out")} + c.inputs);
        ASSERT_TRUE(run.read_until("🕐 Waiting 1 seconds before encoding a.mp4..."))
            << run.lines().join('\n').toStdString();
        // Waits up to 100 * 50 ms, five seconds, for a hung probe to show, so that the stop is
        // sent while one is really blocked. The folder road skips this wait, because it starts the
        // next probe only during the encode.
        for (int i = 0; c.probed_at_once && i < 100 && processes_mentioning(marker).isEmpty(); ++i)
            QThread::msleep(50);
        if (c.probed_at_once) {
            ASSERT_FALSE(processes_mentioning(marker).isEmpty()) << "the later files were never probed";
        }
        for (const int sig : c.signals_sent)
            run.send(sig);
        EXPECT_EQ(run.finish(), 3) << run.lines().join('\n').toStdString();  // a run that waits for the hung
        EXPECT_FALSE(run.timed_out());                                       // probes ends here
        // Nobody waited for a hung probe until its time limit.
        EXPECT_FALSE(run.errors().contains("timed out")) << run.errors().toStdString();
        // Ending without waiting is not enough: the hung probes have to be killed too, or they
        // would sleep on for ten minutes.
        EXPECT_TRUE(leftover_processes(marker).isEmpty()) << leftover_processes(marker).join('\n').toStdString();
        EXPECT_FALSE(run.lines().contains("🎬 Now encoding: later1.mp4"));
    }
}

// ---------------------------------------------------------------- folder runs

TEST_F(Cli, PipesAndFoldersWithUnreadableNamesAreSkippedAtOnceAndNamed)
{
    clip("src/a.mp4");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("src/pipe.mp4")).constData(), 0600), 0);
    // The target is relative to the link's own folder, so this leads to the pipe beside it. Its
    // .mkv name shows that a link is judged by what it points to.
    ASSERT_TRUE(QFile::link("pipe.mp4", path("src/link.mkv")));
    // The bytes 0xFF and 0xFE do not occur in UTF-8, so the name cannot be decoded. The program
    // has to show them as \xFF and \xFE in its message.
    write_raw_name(path("src"), "bad\xff\xfe", true);
    // Copied with byte paths, because Qt's file functions could not address a folder of this name.
    // The clip inside is a good video, yet it has to be passed over together with its folder.
    std::filesystem::copy_file(QFile::encodeName(clip_).toStdString(),
                               QFile::encodeName(path("src")).toStdString() + "/bad\xff\xfe/b.mp4");
    const struct {
        const char* name;
        QStringList args;
    } roads[] = {
        {"queue", {}},
        {"folder road", {"--set", "subtitle_mode=embed"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        QDir(path("out")).removeRecursively();
        const QString report_path = path("report.json");
        // A pipe that were read would hold the run until the test's time limit.
        const CliRun r = run_cli(fast() + road.args +
                                 QStringList{"--source", path("src"), "--dest", path("out"), "--report", report_path});
        // Entries that were passed over do not turn the run into a failed one.
        EXPECT_EQ(r.exit_code, 0) << r.out.join('\n').toStdString();
        EXPECT_TRUE(r.out.contains("⚠️ Skipping " + path("src/pipe.mp4") + ": not a regular file"))
            << r.out.join('\n').toStdString();
        EXPECT_TRUE(r.out.contains("⚠️ Skipping " + path("src/link.mkv") + ": not a regular file"));
        EXPECT_TRUE(r.out.contains("⚠️ Skipping a folder whose name cannot be read, with everything in it: " +
                                   path("src/bad\\xFF\\xFE")));
        EXPECT_EQ(sources(read_json(report_path)), QStringList{path("src/a.mp4")});
    }
}

TEST_F(Cli, FolderRunReportsEveryFileAndExitsWithHowTheyEnded)
{
    // A source cut to a third of its bytes still tells its full length in its header.
    const QString whole = make_clip(dir_.path(), "whole.mkv", 4.0);
    QFile cut(whole);
    // Keeps 30 % of the bytes: a file of 10,000 bytes is cut to 3,000. Matroska states its length
    // near the start, so the claim survives the cut while most of the frames are gone.
    ASSERT_TRUE(cut.resize(cut.size() * 3 / 10));

    struct Case {
        const char* name;
        // Files are created in this order. A path under src_converted plants an output that is
        // there before the run.
        std::vector<std::pair<QString, QByteArray>> files;  // relative path, bytes ("" for the clip)
        int exit;
        QStringList outcomes;  // in walk order
    };
    const std::vector<Case> cases{
        {"every file done", {{"src/a.mp4", ""}, {"src/sub/b.mp4", ""}}, 0, {"done", "done"}},
        {"a file fails", {{"src/a.mp4", ""}, {"src/bad.mp4", "not a video"}}, 1, {"done", "failed"}},
        {"an output shorter than its source",
         {{"src/a.mp4", ""}, {"src/cut.mkv", read_all(whole)}},
         1,
         {"done", "not verified"}},
        {"an existing output", {{"src/a.mp4", ""}, {"src_converted/a.mp4", "earlier"}}, 0, {"existing output"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own set of files, and clip() fails on a name that exists, so both
        // folders go first. No destination is passed, so the outputs land in src_converted beside
        // the source.
        QDir(path("src")).removeRecursively();
        QDir(path("src_converted")).removeRecursively();
        for (const auto& [rel, bytes] : c.files) {
            if (bytes.isEmpty())
                clip(rel);
            else
                text_file(rel, bytes);
        }
        const QString report_path = path("report.json");
        const CliRun r = run_cli(
            fast() + QStringList{"--set", "delete_input_file=on", "--source", path("src"), "--report", report_path});
        EXPECT_EQ(r.exit_code, c.exit) << r.out.join('\n').toStdString();
        const QJsonObject report = read_json(report_path);
        EXPECT_EQ(statuses(report), c.outcomes);
        for (const QJsonValue& item : report["items"].toArray()) {
            const QString status = item["status"].toString();
            // The statuses that leave an output behind. A failed file has none, and an existing
            // output was not made by this run, so neither is checked for one.
            const bool encoded = status == "done" || status == "not verified";
            // Deletion is switched on for every case, but the input may go only when its output
            // was verified. After a failure, a short output or an existing output the source has
            // to be there still, which the next check confirms on the disk.
            EXPECT_EQ(item["input_deleted"].toBool(), status == "done") << item["src_path"].toString().toStdString();
            EXPECT_EQ(QFileInfo::exists(item["src_path"].toString()), status != "done");
            if (encoded) {
                EXPECT_TRUE(QFileInfo(item["output_path"].toString()).isFile());
                EXPECT_EQ(item["verified"].toBool(), status == "done");
            }
        }
        if (c.exit == 1 && c.outcomes.contains("not verified")) {
            // Matches a line such as "1.20 s of 4.00 s" for the cut file. The count has to be
            // exactly 1, so the warning may not be repeated.
            EXPECT_EQ(r.out
                          .filter(QRegularExpression(
                              "^⚠️ Output is shorter than expected \\(1\\.\\d\\d s of 4\\.\\d\\d s\\): cut.mkv$"))
                          .size(),
                      1)
                << r.out.join('\n').toStdString();
            EXPECT_TRUE(report["history"].toString().contains("⚠️ Output is shorter than expected"));
        }
    }
}

TEST_F(Cli, AStoppedFolderRunExitsWithThreeAndListsWhatIsLeft)
{
    clip("src/a.mp4");
    clip("src/b.mp4");
    const QString report_path = path("report.json");
    RunningCli run(fast() + QStringList{"--set", "delete_original=on", "--set", "delay=1", "--source", path("src"),
                                        "--report", report_path});
    ASSERT_TRUE(run.read_until("🕐 Waiting 1 seconds before encoding a.mp4...")) << run.lines().join('\n').toStdString();
    run.send(SIGINT);
    EXPECT_EQ(run.finish(), 3) << run.lines().join('\n').toStdString();
    const QJsonObject report = read_json(report_path);
    EXPECT_EQ(statuses(report), (QStringList{"done", "pending"}));
    // The run was told to delete originals, but this file never had its turn, so it must be
    // untouched.
    EXPECT_TRUE(QFileInfo::exists(path("src/b.mp4")));
}

TEST_F(Cli, UnfinishedOutputsAreNeverTakenAsSourcesAndAFileOfTheirNameTheProgramDidNotMakeStays)
{
    PrivateRecords records;
    // Named outright on the command line and still passed over because of its name. The second
    // one, with a number in its name, is found by walking the folder, so both ways in are covered.
    const QString given = clip("in/given.korva-partial.mp4");
    clip("in/folder/walked.korva-partial-2.mp4");
    const QString real = clip("in/folder/real.mp4");
    // Named like the unfinished output this run writes, but the user's own.
    text_file("out/real.korva-partial.mp4", "the user's own");
    const QString report_path = path("report.json");
    const CliRun r = run_cli(fast() + QStringList{"--dest", path("out"), "--report", report_path, "--debug", given,
                                                  "--add-folder", path("in/folder")});
    EXPECT_EQ(r.exit_code, 0) << r.out.join('\n').toStdString();
    EXPECT_EQ(sources(read_json(report_path)), QStringList{real});
    EXPECT_TRUE(r.err.contains("Passing over an unfinished output: " + given)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Passing over an unfinished output: " + path("in/folder/walked.korva-partial-2.mp4")));
    // The broom marks the removal of a leftover. It must be absent, since the file in the
    // destination has the right name but was not made by the program.
    EXPECT_FALSE(r.err.contains("🧹")) << r.err.toStdString();
    EXPECT_EQ(read_all(path("out/real.korva-partial.mp4")), "the user's own");
    // Two files and no third: the run wrote its unfinished output under another name and renamed
    // it at the end, leaving the user's file alone.
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files), (QStringList{"real.korva-partial.mp4", "real.mp4"}));
}

TEST_F(Cli, AnUnfinishedOutputOfAKilledRunIsClearedByTheNextRun)
{
    // Has to outlive both runs: the killed run leaves one record behind, and the next run has to
    // find it, clear the file and take the record away.
    PrivateRecords records;
    // A quarter of an hour at one frame per second: many seconds to encode at 60.
    const QString source = path("in/long.mp4");
    QDir().mkpath(path("in"));
    ASSERT_TRUE(run_child(ffmpeg(), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=1:duration=900",
                                     "-c:v", "libx264", "-preset", "ultrafast", source})
                    .ok());
    const QString partial = path("out/long.korva-partial.mp4");
    {
        RunningCli run(fast() + QStringList{"--set", "framerate=60", "--dest", path("out"), source});
        ASSERT_TRUE(run.read_until("🎬 Now encoding: long.mp4")) << run.lines().join('\n').toStdString();
        // Up to 400 looks 25 ms apart, ten seconds, until the file has bytes in it. A missing file
        // has size 0 as well, so this waits both for the file to appear and for the first write.
        for (int i = 0; i < 400 && QFileInfo(partial).size() == 0; ++i)
            QThread::msleep(25);
        ASSERT_GT(QFileInfo(partial).size(), 0) << "ffmpeg never wrote";
        run.send(SIGKILL);
        EXPECT_EQ(run.finish(), -1);
    }
    // ffmpeg has to be gone before the next run starts, or it could go on writing to the file that
    // run is meant to clear.
    EXPECT_TRUE(leftover_processes(partial).isEmpty()) << leftover_processes(partial).join('\n').toStdString();
    ASSERT_TRUE(QFileInfo(partial).isFile()) << "a killed run leaves its unfinished output";
    EXPECT_EQ(records.records().size(), 1);

    // Runs without the raised frame rate, so only the 900 frames of the source are encoded and
    // this run ends quickly.
    const CliRun r = run_cli(fast() + QStringList{"--dest", path("out"), "--debug", source});
    EXPECT_EQ(r.exit_code, 0) << r.out.join('\n').toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("🧹 Removed leftover " + partial)) << r.err.toStdString();
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files), QStringList{"long.mp4"});
    EXPECT_TRUE(records.records().isEmpty());
}

TEST_F(Cli, ANameLongerThanThePartialNameAllowsIsEncoded)
{
    // With ".mp4" the name has 254 characters, one less than the 255 bytes Linux file systems
    // commonly allow. Adding ".korva-partial" would make it 268, so the usual temporary name
    // cannot be created and the program has to manage without it.
    const QString base = QString(250, QLatin1Char('n'));
    const QString source = clip("in/" + base + ".mp4");
    const CliRun r = run_cli(fast() + QStringList{"--dest", path("out"), source});
    EXPECT_EQ(r.exit_code, 0) << r.out.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(path("out/" + base + ".mp4")).isFile());
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files).size(), 1);
}

TEST_F(Cli, WorkOfAKilledRunIsClearedByTheNextRunOfTheSameFile)
{
    // A program folder of its own, with the stand-in AI engine installed beside it.
    program_copy("program");
    const QString program = path("program");
    QDir().mkpath(program + "/ai_engines/RealESRGAN/linux");
    ASSERT_TRUE(
        QFile::link(helper("fake_realesrgan"), program + "/ai_engines/RealESRGAN/linux/realesrgan-ncnn-vulkan"));
    const QString source = clip("in/clip.mp4");
    // Both runs use the same arguments, so the second one arrives at the same work folder name as
    // the run that was killed.
    const QStringList args = fast() + QStringList{"--set", "upscale_mode=ai", "--dest", path("out"), "--debug", source};
    PrivateRecords records;

    {
        // The engine never finishes: the run is killed outright while it works.
        ScopedEnv hang("KORVA_FAKE_ENGINE_MODE", "hang");
        ChildOptions options;
        options.merge_output = false;
        options.timeout_ms = kCliTimeoutMs;
        ChildProcess run(program + "/korva-encoder-cli", args, options);
        ASSERT_TRUE(run.start());
        // Looks for the beginning of a line, which read_until cannot do because it compares whole
        // lines. The loop also ends when the program closes its output early.
        while (const auto line = run.read_line())
            if (line->startsWith("🎨 AI Upscaling first"))
                break;
        // Up to five seconds for the folder of upscaled frames. It lies inside the work folder, so
        // once it exists the kill is sure to leave something to clear.
        for (int i = 0; i < 100 && !QFileInfo::exists(path("out/clip_ai_tmp/frames_up")); ++i)
            QThread::msleep(50);
        ::kill(static_cast<pid_t>(run.pid()), SIGKILL);
        run.wait();
    }
    ASSERT_TRUE(QFileInfo::exists(path("out/clip_ai_tmp"))) << "a killed run leaves its work folder";
    // A user's folder of the next name is never ours to clear.
    text_file("out/clip_ai_tmp_2/mine.txt", "mine");

    ChildOptions options;
    options.merge_output = false;
    options.timeout_ms = kCliTimeoutMs;
    const ChildResult r = run_child(program + "/korva-encoder-cli", args, options);
    EXPECT_EQ(r.exit_code, 0) << r.output.toStdString() << r.errors.toStdString();
    EXPECT_TRUE(QString::fromUtf8(r.errors).contains("🧹 Removed leftover " + path("out/clip_ai_tmp")));
    EXPECT_TRUE(QFileInfo(path("out/clip.mp4")).isFile());
    // The name fits the pattern of a work folder, but the run that was killed did not make it, so
    // the clean-up must pass it by.
    EXPECT_EQ(read_all(path("out/clip_ai_tmp_2/mine.txt")), "mine");
    EXPECT_FALSE(QFileInfo::exists(path("out/clip_ai_tmp")));
}

TEST_F(Cli, AQueuedOutputShorterThanItsSourceIsDoneButNotVerified)
{
    QDir().mkpath(path("in"));
    const QString source = make_clip(path("in"), "cut.mkv", 4.0);
    // The header goes on claiming 4 seconds while 30 % of the bytes are left, so the output comes
    // out clearly shorter than the source says.
    QFile cut(source);
    ASSERT_TRUE(cut.resize(cut.size() * 3 / 10));
    const QString whole = clip("in/whole.mp4");
    const QString report_path = path("report.json");
    const CliRun r = run_cli(fast() + QStringList{"--dest", path("out"), "--report", report_path, source, whole});
    EXPECT_EQ(r.exit_code, 1) << "an output that was not verified fails the run: " << r.out.join('\n').toStdString();
    EXPECT_EQ(r.out.filter("⚠️ Output is shorter than expected").size(), 1) << r.out.join('\n').toStdString();
    EXPECT_EQ(r.out.filter("⚠️ Output not verified: cut.mkv (the video stream lasts ").size(), 1);
    EXPECT_TRUE(r.out.filter("⚠️ Output not verified: whole.mp4").isEmpty());
    const QJsonObject report = read_json(report_path);
    // On the queue an output that failed its check still has the status "done"; the verdict is in
    // the "verified" field and in the exit status. The folder road reports the same outcome as
    // "not verified".
    EXPECT_EQ(statuses(report), (QStringList{"done", "done"}));
    // The fallback is the opposite of what is expected, so a report without this field fails the
    // check instead of passing by chance. The next line does the same with false.
    EXPECT_FALSE(report["items"][0]["verified"].toBool(true));
    EXPECT_TRUE(report["items"][1]["verified"].toBool(false));
    EXPECT_TRUE(report["history"].toString().contains("⚠️ Output is shorter than expected"));
}

// What each road makes of a source that ends early and of a clip range past
// a source's end: the same exit status, the same verdict in the report.
TEST_F(Cli, BothRoadsTellAnUnverifiedOutputAndAClipPastTheEndAlike)
{
    // Sources whose headers claim 4 s while their data ends early: a Matroska
    // file cut to 30 % of its bytes, an MP4 with its index up front cut to half.
    const QString whole_mp4 = make_clip(dir_.path(), "whole.mp4", 4.0);
    const QString whole_mkv = make_clip(dir_.path(), "whole.mkv", 4.0);
    // An MP4 file normally has its index at the end, and cutting it would leave a file that cannot
    // be opened. With the index moved to the front, the first half still opens and still claims
    // the full length.
    const QString faststart = path("faststart.mp4");
    ASSERT_TRUE(
        run_child(ffmpeg(), {"-v", "error", "-i", whole_mp4, "-c", "copy", "-movflags", "+faststart", faststart}).ok());
    const QByteArray cut_mkv = read_all(whole_mkv).left(QFileInfo(whole_mkv).size() * 3 / 10);
    const QByteArray cut_mp4 = read_all(faststart).left(QFileInfo(faststart).size() / 2);
    for (const auto& [name, bytes] : {std::pair{"claims.mkv", cut_mkv}, std::pair{"claims.mp4", cut_mp4}}) {
        write_file(path(name), bytes);
        const ChildResult claim = run_child(ffprobe(), {"-v", "error", "-show_entries", "format=duration", "-of",
                                                        "default=noprint_wrappers=1:nokey=1", path(name)});
        // Makes sure that the cut files still claim 4 seconds. If the header gave the shorter
        // length, there would be nothing for the program to find missing.
        ASSERT_NEAR(QString::fromUtf8(claim.output).trimmed().toDouble(), 4.0, 0.1) << name;
    }

    enum class Road { Queue, Folder };
    struct Case {
        const char* name;
        Road road;
        QString file;  // the source's name
        QByteArray bytes;
        QStringList sets;
        QString status;  // in the report
        // Also decides what "verified" must be: false when there is an output and null when
        // nothing was encoded.
        bool output;     // an output is left
        QString line;    // a status line, whole, as a pattern
    };
    // Fits a text such as "lasts 1.23 s instead of 4.00 s". Both cuts leave somewhere between one
    // and three seconds of video, so the first digit may be 1 or 2.
    const QString short_video = "\\(the video stream lasts [12]\\.\\d\\d s instead of 4\\.\\d\\d s\\)";
    // The start at 6 seconds lies behind the end of a 4-second source, so there is nothing to
    // encode.
    const QStringList clip_past_end{"--set", "clip_enabled=on", "--set", "clip_start=6", "--set", "clip_end=0"};
    const QString refusal =
        "^❌ Clip start 6\\.0 s lies beyond the end of whole\\.mp4 \\(4\\.0 s\\); nothing to encode\\.$";
    const std::vector<Case> cases{
        {"queue, Matroska ending early",
         Road::Queue,
         "cut.mkv",
         cut_mkv,
         {},
         "done",
         true,
         "^⚠️ Output not verified: cut\\.mkv " + short_video + "$"},
        {"folder, Matroska ending early",
         Road::Folder,
         "cut.mkv",
         cut_mkv,
         {},
         "not verified",
         true,
         "^⚠️ Output not verified; keeping input: .*/cut\\.mkv$"},
        {"queue, MP4 ending early",
         Road::Queue,
         "cut.mp4",
         cut_mp4,
         {},
         "done",
         true,
         "^⚠️ Output not verified: cut\\.mp4 " + short_video + "$"},
        {"folder, MP4 ending early",
         Road::Folder,
         "cut.mp4",
         cut_mp4,
         {},
         "not verified",
         true,
         "^⚠️ Output not verified; keeping input: .*/cut\\.mp4$"},
        {"queue, clip past the end", Road::Queue, "whole.mp4", read_all(whole_mp4), clip_past_end, "failed", false,
         refusal},
        {"folder, clip past the end", Road::Folder, "whole.mp4", read_all(whole_mp4), clip_past_end, "failed", false,
         refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("src")).removeRecursively();
        QDir(path("out")).removeRecursively();
        const QString source = path("src/" + c.file);
        write_file(source, c.bytes);
        const QString report_path = path("report.json");
        // A deletion option sends the source folder down the folder road.
        const QStringList road = c.road == Road::Queue
                                     ? QStringList{source}
                                     : QStringList{"--set", "delete_input_file=on", "--source", path("src")};
        const CliRun r =
            run_cli(fast() + c.sets +
                    QStringList{"--set", "max_retries=1", "--dest", path("out"), "--report", report_path} + road);
        const std::string shown = r.out.join('\n').toStdString();
        EXPECT_EQ(r.exit_code, 1) << shown;
        const QJsonObject report = read_json(report_path);
        ASSERT_EQ(report["items"].toArray().size(), 1) << shown;
        const QJsonObject item = report["items"][0].toObject();
        EXPECT_EQ(item["status"].toString(), c.status);
        // An item without an output has null here, not false: there was nothing to verify.
        EXPECT_EQ(item["verified"].isNull(), !c.output);
        EXPECT_FALSE(item["verified"].toBool(false));
        // The output takes the source's base name with .mp4, so cut.mkv gives cut.mp4.
        EXPECT_EQ(QFileInfo::exists(path("out/" + QFileInfo(c.file).completeBaseName() + ".mp4")), c.output);
        EXPECT_EQ(QDir(path("out")).entryList(QDir::Files).size(), c.output ? 1 : 0);
        EXPECT_TRUE(QFileInfo::exists(source)) << "the input stays";
        // With max_retries=1 the queue tries a refused clip twice and prints the line each time.
        // In the other cases the line comes once: the queue does not repeat an unverified output,
        // and the folder road reports each of its outcomes a single time.
        EXPECT_EQ(r.out.filter(QRegularExpression(c.line)).size(), c.road == Road::Queue && !c.output ? 2 : 1) << shown;
        // Done is done: kept, not tried again; a refused clip counts as a failure, retried as any.
        if (c.road == Road::Queue) {
            EXPECT_EQ(item["attempts"].toInt(), c.output ? 1 : 2);
        }
    }
}

TEST_F(Cli, TerminationIsHeardWhileAProbeIsBlocked)
{
    // ffprobe blocks on one file (as on a stalled network share): once in the
    // background snapshot the queue waits for, once in the probe of a file
    // the source folder's run has started.
    const QString marker = QStringLiteral("sleep 601.%1").arg(QCoreApplication::applicationPid());
    // Hangs for a path that contains "blocked". The name of the folder, "blocking", does not match
    // by itself, so the hang hits just the one file.
    const QString program = program_copy("program", QStringLiteral("case \"$*\" in *blocked*) exec %1 ;; esac\n"
                                                                   "exec \"$REAL_FFPROBE\" \"$@\"\n")
                                                        .arg(marker));
    const struct {
        const char* name;
        QStringList args;
        // The last line that shows before the blocked probe. The wait below then makes sure that
        // the probe has really started.
        QString trigger;
    } cases[] = {
        {"waiting for a snapshot", {"--add-folder", path("blocking")}, "🚚 Queue started."},
        {"probing the source", {"--source", path("blocking")}, "🕐 Waiting 0 seconds before encoding blocked.mp4..."},
    };
    clip("blocking/blocked.mp4");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningCli run(program, fast() + QStringList{"--dest", path("out")} + c.args);
        ASSERT_TRUE(run.read_until(c.trigger)) << run.lines().join('\n').toStdString();
        for (int i = 0; i < 100 && processes_mentioning(marker).isEmpty(); ++i)
            QThread::msleep(50);
        // If no probe is blocked, the quick end measured below would prove nothing.
        ASSERT_FALSE(processes_mentioning(marker).isEmpty()) << "ffprobe never started";
        QElapsedTimer since_stop;
        since_stop.start();
        run.send(SIGTERM);
        const int status = run.finish();
        // The probe would sleep for about 601 seconds, so ending within three shows that the
        // signal cut it short and was not just noticed after it.
        EXPECT_LT(since_stop.elapsed(), 3000);
        EXPECT_EQ(status, 3) << run.lines().join('\n').toStdString();
        EXPECT_TRUE(run.lines().contains("💥 Force stop triggered.")) << run.lines().join('\n').toStdString();
        EXPECT_TRUE(leftover_processes(marker).isEmpty()) << leftover_processes(marker).join('\n').toStdString();
    }
}

}  // namespace
}  // namespace korva::test

namespace korva::test {
namespace {

// ---------------------------------------------------------------- on a terminal

TEST_F(Cli, OnATerminalOneLineShowsProgressInPlaceAndASummaryCloses)
{
    // A quarter of an hour of video at 60 frames per second: long enough for several
    // progress lines, made in a moment.
    const QString source = path("long.mp4");
    ASSERT_TRUE(
        run_child(ffmpeg(), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=1:duration=900",
                             "-c:v", "libx264", "-preset", "ultrafast", source})
            .ok());
    // The words are joined into one shell command, so each gets single quotes to survive spaces. A
    // word that contained a single quote would break this.
    QStringList words{cli()};
    words << fast() << QStringList{"--set", "framerate=60", "--dest", path("out"), source};
    for (QString& word : words)
        word = "'" + word + "'";
    // `script` runs the program on a pseudo-terminal and copies what it shows.
    ChildOptions options;
    options.timeout_ms = kCliTimeoutMs;
    // The -e option makes `script` end with the status of the program, so the exit code checked
    // below is the program's own, and -f writes out what is shown at once. The 200 columns leave
    // room for a whole progress line.
    const ChildResult r = run_child("script", {"-qfec", "stty cols 200; " + words.join(' '), "/dev/null"}, options);
    ASSERT_TRUE(r.started) << r.error.toStdString();
    EXPECT_EQ(r.exit_code, 0) << r.output.toStdString();
    const QString shown = QString::fromUtf8(r.output);

    // Each redraw goes back to the start of the line and clears it (the runner
    // reads a carriage return as the end of a line).
    EXPECT_TRUE(shown.contains("\033[K")) << shown.toStdString();
    // Taking out the clear codes and carriage returns leaves the plain text of each redraw, so
    // that progress and status lines can be compared whole.
    QStringList lines;
    for (QString line : shown.split('\n')) {
        line.remove("\033[K");
        line.remove('\r');
        if (!line.isEmpty())
            lines << line;
    }
    // Fits a line such as "[1/1] long.mp4  42.0%  12.34×  file 0:07 left  run 0:07 left". Both
    // anchors are there so that a status line run together with progress text does not match.
    const QRegularExpression progress(
        "^\\[1/1\\] long\\.mp4  \\d+\\.\\d%  \\d+\\.\\d\\d×  file \\d+:\\d\\d left  run \\d+:\\d\\d left$");
    // A single line would not show that progress is updated, so at least two are needed.
    EXPECT_GE(lines.filter(progress).size(), 2) << shown.toStdString();
    // The status lines still come whole, each on a line of its own.
    for (const char* line : {"🚚 Queue started.", "🎬 Now encoding: long.mp4", "🎉 Queue finished."})
        EXPECT_TRUE(lines.contains(line)) << line << "\n" << shown.toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(QRegularExpression("^Summary: 1 done; \\d+:\\d\\d elapsed\\.$").match(lines.last()).hasMatch())
        << shown.toStdString();
}

TEST_F(Cli, QuietPrintsOnlyErrorsAndTheSummary)
{
    // A source whose header claims 4 s while its data ends after about one.
    const QString whole = make_clip(dir_.path(), "whole.mkv", 4.0);
    const QByteArray cut = read_all(whole).left(QFileInfo(whole).size() * 3 / 10);
    struct Case {
        const char* name;
        QStringList settings;
        int exit_code;
        QRegularExpression out;  // standard output, whole
        QByteArray source;       // empty: the shared clip
    };
    const std::vector<Case> cases{
        {"done", {}, 0, QRegularExpression("^Summary: 1 done; \\d+:\\d\\d elapsed\\.\n$"), {}},
        // PCM sound has no place in an mp4 file: ffmpeg refuses to copy it there.
        {"failed",
         {"--set", "audio_codec=copy", "--set", "max_retries=0"},
         1,
         QRegularExpression("^❌ Error during encoding: a\\.mp4\n❌ a\\.mp4: Could not write header for output file #0 "
                            "\\(incorrect codec parameters \\?\\): Invalid argument\n"
                            "Summary: 1 failed; \\d+:\\d\\d elapsed\\.\n$"),
         read_all(make_pcm_clip(dir_.path(), "pcm.mkv"))},
        {"not verified", {}, 1, QRegularExpression("^Summary: 1 not verified; \\d+:\\d\\d elapsed\\.\n$"), cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        ChildOptions options;
        options.merge_output = false;
        options.timeout_ms = kCliTimeoutMs;
        const QString source = c.source.isEmpty() ? clip("a.mp4") : text_file("a.mp4", c.source);
        const ChildResult r =
            run_child(cli(), fast() + c.settings + QStringList{"--quiet", "--dest", out.path(), source}, options);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(c.out.match(QString::fromUtf8(r.output)).hasMatch()) << r.output.toStdString();
        QFile::remove(path("a.mp4"));
    }
}

}  // namespace
}  // namespace korva::test
