// A run spread over machines: plan, run-item on each, merge; with GNU parallel
// and a single-node Slurm started by the test.
#include "cli/array_chunks.h"
#include "cli/cli_runner.h"
#include "cli/cluster_run.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korva::test {
namespace {

// Every test starts from a fixture of its own, so plan, results and outputs of one test never meet
// those of another. The clips are planned in an order the tests rely on: item 0 is a.mp4. Whatever
// a test writes goes below dir_ and disappears with it.
class Cluster : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a folder or
        // clip that could not be made.
        ASSERT_TRUE(dir_.isValid());
        QDir().mkpath(path("src/sub"));
        for (const char* name : {"a.mp4", "b.mkv", "sub/c.mp4"})
            ASSERT_FALSE(make_clip(path("src"), name, 0.5, "96x64").isEmpty());
        // Must be passed over when the folder is added: plan() expects exactly 3 items. It also
        // serves as the file that is no plan in the usage errors.
        write_file(path("src/notes.txt"), "not a video");
    }

    QString path(const QString& relative) const { return dir_.filePath(relative); }

    // The options of the run, for the plan and the local run alike.
    QStringList options(const QString& dest) const
    {
        // Only the destination varies, so a difference between a merged and a local run cannot
        // come from the settings. The list holds no subcommand: plan() puts one in front, while
        // local_report() uses it as it stands.
        return {"--set", "encoder=libx264", "--set", "preset=ultrafast", "--dest", dest, "--add-folder", path("src")};
    }

    // The plan of the run into `dest`, at plan.jsonl.
    void plan(const QString& dest)
    {
        // A failed ASSERT leaves this helper only, not the test that called it, so a later
        // complaint about a missing plan may have its cause here.
        const CliRun planned = run_cli(QStringList{"plan", "--out", path("plan.jsonl")} + options(dest));
        ASSERT_EQ(planned.exit_code, 0) << planned.err.toStdString();
        ASSERT_EQ(planned.out.value(0), "Planned 3 item(s) into " + path("plan.jsonl") + ".");
        // The array range includes both ends: 3 items are tasks 0, 1 and 2.
        ASSERT_TRUE(planned.out.value(1).startsWith("Submit: sbatch --array=0-2 --wrap "))
            << planned.out.join('\n').toStdString();
    }

    // What a local run of the same options writes, for comparing.
    QJsonObject local_report()
    {
        // EXPECT is used because ASSERT can only stand in a function that returns void, and this
        // one returns the report.
        const CliRun local = run_cli(options(path("local")) + QStringList{"--report", path("local.json")});
        EXPECT_EQ(local.exit_code, 0) << local.err.toStdString();
        QJsonObject report = read_json(path("local.json"));
        // The same files into another folder: the history names files, not folders.
        return report;
    }

    // The plan's lines, as JSON.
    std::vector<QJsonObject> plan_lines(const QString& plan = "plan.jsonl") const
    {
        // Position in the vector is the item's index, which the tests use to look up source and
        // output. Splitting at line ends gives an empty last piece when the file ends in a
        // newline; it is dropped so that the size equals the number of items.
        std::vector<QJsonObject> lines;
        for (const QByteArray& line : read_all(path(plan)).split('\n'))
            if (!line.isEmpty())
                lines.push_back(QJsonDocument::fromJson(line).object());
        return lines;
    }

    // Merges the results present at this moment and returns the report. The status is 0 when every
    // item is done, 1 when an item failed or its result is refused, and 3 when results are merely
    // absent. A failed or refused item outweighs absent ones: with item 0 failed and items 1 and 2
    // never run, the status is 1.
    QJsonObject merged(int expected_status)
    {
        const CliRun merge = run_cli({"merge", path("plan.jsonl"), "--report", path("merged.json")});
        EXPECT_EQ(merge.exit_code, expected_status) << merge.out.join('\n').toStdString() << merge.err.toStdString();
        return read_json(path("merged.json"));
    }

    // Deletes the folder and its content when the fixture is destroyed.
    QTemporaryDir dir_;
};

// A command that must answer at once: a hang fails the test within this time.
constexpr int kAtOnceMs = 20000;

QByteArray json_bytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The outputs' names, and that each is a real file.
QStringList outputs_of(const QString& folder)
{
    // Names stay relative to the folder, as in sub/c.mp4, so that the lists of two destinations
    // can be compared directly. For the same reason each has to be joined to the folder again
    // before its type can be asked for.
    QStringList names;
    for (const QString& entry : tree_of(folder))
        if (QFileInfo(QDir(folder).filePath(entry)).isFile())
            names << entry;
    return names;
}

// The central promise of a plan: items encoded by separate processes and merged afterwards give
// the history, counters and output names of one local run with the same options.
TEST_F(Cluster, ParallelRunsOfAPlanEqualALocalRun)
{
    // The tool is optional on a developer's machine, so its absence skips the test and does not
    // fail it.
    if (QStandardPaths::findExecutable("parallel").isEmpty())
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
    plan(path("out"));
    const CliRun par = [&] {
        ChildOptions o;
        // Standard error is kept apart so that a failure can show both streams, and the result
        // takes the same CliRun form as that of run_cli.
        o.merge_output = false;
        o.timeout_ms = kCliTimeoutMs;
        const ChildResult r =
            run_child("parallel", {"-j2", cli(), "run-item", path("plan.jsonl"), "{}", ":::", "0", "1", "2"}, o);
        return CliRun{r.exit_code, lines_of(r.output), QString::fromUtf8(r.errors)};
    }();
    // GNU parallel's own status is 0 only if every job ended with 0, so this one check covers all
    // three items.
    ASSERT_EQ(par.exit_code, 0) << par.out.join('\n').toStdString() << par.err.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QFileInfo(path("plan.results/%1.json").arg(i)).isFile());

    // The merge has to come out complete before it is compared. The size totals match only if both
    // ways of running produce outputs of the same number of bytes, so this also catches settings
    // lost on the way through the plan.
    const QJsonObject merge = merged(0);
    const QJsonObject local = local_report();
    EXPECT_EQ(merge["history"].toString(), local["history"].toString());
    for (const char* counter : {"total_videos", "completed_videos", "original_size_total", "final_size_total",
                                "skipped_files", "skipped_size_total"})
        EXPECT_EQ(merge["counters"][counter].toInteger(), local["counters"][counter].toInteger()) << counter;
    EXPECT_EQ(outputs_of(path("out")), outputs_of(path("local")));
    EXPECT_EQ(outputs_of(path("out")).size(), 3);
    EXPECT_TRUE(merge["stats"].toString().startsWith("🗂️ Total Files Encoded: 3/3\n"));

    // Run again (a resubmitted array): every item is already done.
    const CliRun again = run_cli({"run-item", path("plan.jsonl"), "1"});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_TRUE(again.out.value(0).startsWith("Item 1 is already done: ")) << again.out.join('\n').toStdString();
}

TEST_F(Cluster, AFailedItemCarriesTheToolsReasonIntoItsResultAndTheMerge)
{
    // PCM sound has no place in an mp4 file: ffmpeg refuses to copy it there and says why.
    ASSERT_TRUE(QFile::remove(path("src/a.mp4")));
    // The replacement keeps the name a.mp4 and therefore the place of item 0. It has to be there
    // before the plan is made.
    ASSERT_FALSE(make_pcm_clip(path("src"), "a.mp4").isEmpty());
    // With no retries the first refusal ends the item, and its reason is the one recorded. The
    // audio setting comes on top of the common options.
    const CliRun planned = run_cli(
        QStringList{"plan", "--out", path("plan.jsonl"), "--set", "audio_codec=copy", "--set", "max_retries=0"} +
        options(path("out")));
    ASSERT_EQ(planned.exit_code, 0) << planned.err.toStdString();
    const CliRun item = run_cli({"run-item", path("plan.jsonl"), "0"});
    EXPECT_EQ(item.exit_code, 1);
    // This is ffmpeg's own wording, compared in full in three places: the printed line, the result
    // file and the merged report. An ffmpeg that words it differently fails the test although the
    // reason was carried along correctly.
    const QString cause = "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument";
    EXPECT_TRUE(item.out.contains("❌ a.mp4: " + cause)) << item.out.join('\n').toStdString();
    EXPECT_EQ(read_json(path("plan.results/0.json"))["cause"].toString(), cause);
    // Items 1 and 2 were never run, yet the status is 1 and not 3, because a failure outweighs
    // absent results.
    const QJsonObject report = merged(1);
    EXPECT_EQ(report["items"][0]["status"].toString(), "failed");
    EXPECT_EQ(report["items"][0]["cause"].toString(), cause);
}

TEST_F(Cluster, AStoppedItemLeavesNothingAndIsRunAgain)
{
    // A clip large enough that its encode takes well over a second even on a fast
    // machine, so the signal comes mid-encode.
    const QString slow = make_clip(path("src"), "slow.mp4", 12.0, "640x360");
    ASSERT_FALSE(slow.isEmpty());
    // The clip is given by name and not through the folder, so the plan has one item, number 0.
    // The slow preset stretches the encode far beyond the pause before the signal.
    const CliRun planned = run_cli({"plan", "--out", path("plan.jsonl"), "--set", "encoder=libx264", "--set",
                                    "preset=veryslow", "--dest", path("out"), slow});
    ASSERT_EQ(planned.exit_code, 0) << planned.err.toStdString();
    {
        // The inner block ends the task's object before the folders are examined.
        RunningCli task({"run-item", path("plan.jsonl"), "0"});
        // Waiting for this line keeps the signal from arriving during start-up, when there would
        // be no encode to stop. The pause that follows gives the encoder time to begin, so that
        // there can be a partial output to remove.
        ASSERT_TRUE(task.read_until("🎬 Now encoding: slow.mp4")) << task.lines().join('\n').toStdString();
        QThread::msleep(300);
        task.send(SIGTERM);  // as Slurm does at a time limit
        // A stopped item ends with 3, apart from the 1 of a failed one.
        EXPECT_EQ(task.finish(), 3) << task.lines().join('\n').toStdString();
    }
    // A stop must leave neither an output nor a result. A result file would make the item look
    // finished or failed, whereas its absence is what puts it on the merge's list of items to run
    // again.
    EXPECT_EQ(tree_of(path("out")), QStringList{}) << "no partial output is left";
    EXPECT_FALSE(QFileInfo::exists(path("plan.results/0.json")));

    const CliRun listed = run_cli({"merge", path("plan.jsonl")});
    EXPECT_EQ(listed.exit_code, 3);
    EXPECT_TRUE(listed.out.contains("⚠️ No result for item 0: " + slow)) << listed.out.join('\n').toStdString();
    const CliRun retry = run_cli({"merge", path("plan.jsonl"), "--retry-list"});
    EXPECT_EQ(retry.out, QStringList{"0"});

    // The scheduler's index, as Slurm gives it to the resubmitted task.
    qputenv("SLURM_ARRAY_TASK_ID", "0");
    // No index is given on the command line, so it has to come from the environment, which the
    // child inherits from this process. The variable is removed straight after the call; left set,
    // it would give an index to later runs that are meant to have none.
    const CliRun rerun = run_cli({"run-item", path("plan.jsonl")});
    qunsetenv("SLURM_ARRAY_TASK_ID");
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out.join('\n').toStdString() << rerun.err.toStdString();
    const QJsonObject report = merged(0);
    EXPECT_EQ(report["counters"]["completed_videos"].toInteger(), 1);
    EXPECT_EQ(outputs_of(path("out")), QStringList{"slow.mp4"});
}

// Both processes start before either is waited for, so they can overlap on item 0. Losing the race
// is no error: both must end with 0, and the one output must stand alone, without a second copy or
// a leftover.
TEST_F(Cluster, TwoMachinesOnOneItemNeverBothPublish)
{
    plan(path("out"));
    RunningCli first({"run-item", path("plan.jsonl"), "0"});
    RunningCli second({"run-item", path("plan.jsonl"), "0"});
    EXPECT_EQ(first.finish(), 0) << first.lines().join('\n').toStdString();
    EXPECT_EQ(second.finish(), 0) << second.lines().join('\n').toStdString();
    EXPECT_EQ(outputs_of(path("out")), QStringList{"a.mp4"});
    const QJsonObject result = read_json(path("plan.results/0.json"));
    // Which process writes the result last is not fixed. It may be the one that encoded, or the
    // one that found the other's output already there, so either outcome is right.
    EXPECT_TRUE(result["outcome"] == "done" || result["outcome"] == "existing output")
        << result["outcome"].toString().toStdString();
}

TEST_F(Cluster, AResultIsNeverWrittenThroughALink)
{
    plan(path("out"));
    write_file(path("victim.json"), "the user's");
    QDir().mkpath(path("plan.results"));
    // The link stands exactly where item 0's result goes. A plain write would follow it and
    // overwrite the file it leads to.
    ASSERT_TRUE(QFile::link(path("victim.json"), path("plan.results/0.json")));
    const CliRun run = run_cli({"run-item", path("plan.jsonl"), "0"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("is a link or not a file")) << run.err.toStdString();
    EXPECT_EQ(read_all(path("victim.json")), "the user's");
    // The content check alone is not enough: replacing the link by a new file would leave
    // victim.json untouched and still destroy something the run did not create.
    EXPECT_TRUE(QFileInfo(path("plan.results/0.json")).isSymLink());

    // Nor the plan itself, nor a merge's report.
    ASSERT_TRUE(QFile::link(path("victim.json"), path("linked-plan.jsonl")));
    ASSERT_TRUE(QFile::link(path("victim.json"), path("linked-report.json")));
    const CliRun planned = run_cli(QStringList{"plan", "--out", path("linked-plan.jsonl")} + options(path("out")));
    EXPECT_NE(planned.exit_code, 0);
    EXPECT_TRUE(planned.err.contains("is a link or not a file")) << planned.err.toStdString();
    const CliRun merged = run_cli({"merge", path("plan.jsonl"), "--report", path("linked-report.json")});
    EXPECT_TRUE(merged.err.contains("is a link or not a file")) << merged.err.toStdString();
    EXPECT_EQ(read_all(path("victim.json")), "the user's");

    // Planning again never moves a link that stands where the results go, nor what it leads to.
    write_file(path("users/keep.txt"), "the user's");
    // The same rule for a whole folder: plan.results itself becomes a link to a folder with a file
    // of the user's. Planning still succeeds, with a warning, since the plan can be written
    // without moving the link aside.
    ASSERT_TRUE(QDir(path("plan.results")).removeRecursively());
    ASSERT_TRUE(QFile::link(path("users"), path("plan.results")));
    const CliRun again = run_cli(QStringList{"plan", "--out", path("plan.jsonl")} + options(path("out")));
    EXPECT_EQ(again.exit_code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("it is a link or not a folder, and is left as it is")) << again.err.toStdString();
    EXPECT_TRUE(QFileInfo(path("plan.results")).isSymLink());
    EXPECT_EQ(tree_of(path("users")), QStringList{"keep.txt"});
    // QDir::System makes the listing include broken links and special files too, so a moved link
    // could not go unnoticed here.
    EXPECT_TRUE(QDir(dir_.path()).entryList({"plan.earlier-results-*"}, QDir::AllEntries | QDir::System).isEmpty());
}

// Opening a named pipe for reading normally blocks until someone opens it for writing, and nobody
// does here. The kind of file therefore has to be found out before reading, both for plans and for
// results; otherwise the run would hang until kAtOnceMs is over.
TEST_F(Cluster, NonRegularFilesAreRefusedWithoutWaiting)
{
    plan(path("out"));
    const QString fifo = path("fifo.jsonl");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(path("folder.jsonl")));
    // 3 << 20 is 3145728 bytes without a line end, so a reader looking for the end of the first
    // line would have to take in the whole file.
    write_file(path("long.jsonl"), QByteArray(3 << 20, 'x'));
    const QString result = path("plan.results/0.json");
    enum class Result { None, Fifo, Folder, Oversized };
    // Each case names what is put in item 0's place, the command to run and the words it must
    // refuse with. Where the result is None, the odd file is the plan that is read or written.
    const struct {
        const char* name;
        Result result;  // what stands where item 0's result goes
        QStringList args;
        QString message;
    } cases[] = {
        {"a named pipe as the plan of run-item", Result::None, {"run-item", fifo, "0"}, fifo + " is a named pipe"},
        {"a named pipe as the plan of merge", Result::None, {"merge", fifo}, fifo + " is a named pipe"},
        {"a folder as the plan of run-item", Result::None, {"run-item", path("folder.jsonl"), "0"}, "is a folder"},
        {"a folder as the plan of merge", Result::None, {"merge", path("folder.jsonl")}, "is a folder"},
        {"a plan line beyond any real size", Result::None, {"merge", path("long.jsonl")}, "longer than any plan item"},
        {"a named pipe as the plan written",
         Result::None,
         {"plan", "--out", fifo, path("src/a.mp4")},
         fifo + " is a link or not a file (a named pipe)"},
        {"a folder as the plan written",
         Result::None,
         {"plan", "--out", path("folder.jsonl"), path("src/a.mp4")},
         "is a link or not a file (a folder)"},
        {"a device as the plan written",
         Result::None,
         {"plan", "--out", "/dev/null", path("src/a.mp4")},
         "/dev/null is a link or not a file (a device)"},
        {"a named pipe as the earlier result",
         Result::Fifo,
         {"run-item", path("plan.jsonl"), "0"},
         result + " is a named pipe"},
        {"a named pipe as a result merged", Result::Fifo, {"merge", path("plan.jsonl")}, result + " is a named pipe"},
        {"a folder as the earlier result",
         Result::Folder,
         {"run-item", path("plan.jsonl"), "0"},
         result + " is a folder"},
        {"a folder as a result merged", Result::Folder, {"merge", path("plan.jsonl")}, result + " is a folder"},
        {"a result beyond any real size", Result::Oversized, {"merge", path("plan.jsonl")}, result + " is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty results folder; a pipe or folder left by the case before
        // would cause the refusal instead of the file under test.
        QDir(path("plan.results")).removeRecursively();
        QDir().mkpath(path("plan.results"));
        if (c.result == Result::Fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(result).constData(), 0600), 0);
        }
        if (c.result == Result::Folder) {
            ASSERT_TRUE(QDir().mkpath(result));
        }
        // This is well-formed JSON with a valid outcome and a history of 5 << 20, or 5242880,
        // characters, so its size is what the merge has to object to.
        if (c.result == Result::Oversized)
            write_file(result, "{\"outcome\":\"done\",\"history\":\"" + QByteArray(5 << 20, 'x') + "\"}");
        const CliRun r = run_cli(c.args, kAtOnceMs);
        // These refusals end with 2, as usage errors do, and not with the 1 of an item that
        // failed.
        EXPECT_EQ(r.exit_code, 2) << r.out.join('\n').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    // Nothing was put in their place, and nothing was encoded.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    // Together with the check before it this shows that the pipe is still a pipe: isFile is false
    // for it, but it exists. A plan written over it would have turned it into a regular file.
    EXPECT_TRUE(QFileInfo(fifo).exists());
    EXPECT_TRUE(QFileInfo(path("folder.jsonl")).isDir());
    EXPECT_EQ(outputs_of(path("out")), QStringList{});
}

// Results are tied to their plan by plan_id, not by their place or file name. The test covers both
// ways an old result can turn up: left from before the new plan, and written by a late task after
// it.
TEST_F(Cluster, ResultsOfAnEarlierPlanInTheSamePlaceNeverCount)
{
    plan(path("out"));
    ASSERT_EQ(run_cli({"run-item", path("plan.jsonl"), "0"}).exit_code, 0);
    // Kept byte for byte, to compare with the copy set aside and later to play the part of the
    // late task's result.
    const QByteArray earlier = read_all(path("plan.results/0.json"));
    const QString first_id = plan_lines().front()["plan_id"].toString();
    ASSERT_EQ(first_id.size(), 32);

    // The same plan again into the same place: its results start afresh.
    const CliRun again = run_cli(QStringList{"plan", "--out", path("plan.jsonl")} + options(path("out")));
    ASSERT_EQ(again.exit_code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains("The results of the earlier plan were moved to " + path("plan.earlier-results-")))
        << again.err.toStdString();
    const QStringList set_aside = QDir(dir_.path()).entryList({"plan.earlier-results-*"}, QDir::Dirs);
    ASSERT_EQ(set_aside.size(), 1);
    EXPECT_EQ(read_all(path(set_aside.front() + "/0.json")), earlier) << "kept, not deleted";
    const std::vector<QJsonObject> lines = plan_lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const QJsonObject& line : lines)
        EXPECT_EQ(line["plan_id"].toString(), lines.front()["plan_id"].toString());
    // Inputs, options and place are the same both times, so the identifier must not depend on them
    // alone; otherwise old results would pass for new ones.
    EXPECT_NE(lines.front()["plan_id"].toString(), first_id);
    const QString source = lines.front()["source"].toString();

    const CliRun fresh = run_cli({"merge", path("plan.jsonl")});
    // The new folder is empty, so item 0 is absent (3). Once the old result is put back, it is
    // present but refused, and the status becomes 1.
    EXPECT_EQ(fresh.exit_code, 3);
    EXPECT_TRUE(fresh.out.contains("⚠️ No result for item 0: " + source)) << fresh.out.join('\n').toStdString();

    // A task of the earlier plan that ends late writes into the new folder.
    write_file(path("plan.results/0.json"), earlier);
    const CliRun late = run_cli({"merge", path("plan.jsonl"), "--report", path("merged.json")});
    EXPECT_EQ(late.exit_code, 1);
    EXPECT_TRUE(late.out.contains("⚠️ Item 0 is not done (its result belongs to another plan): " + source))
        << late.out.join('\n').toStdString();
    EXPECT_TRUE(late.out.contains("🗂️ Total Files Encoded: 0/3")) << late.out.join('\n').toStdString();
    const QJsonObject item = read_json(path("merged.json"))["items"][0].toObject();
    EXPECT_EQ(item["status"].toString(), "not done");
    EXPECT_EQ(item["reason"].toString(), "its result belongs to another plan");
    // A refused result is listed for another run just like an absent one: item 0 stands beside 1
    // and 2.
    EXPECT_EQ(run_cli({"merge", path("plan.jsonl"), "--retry-list"}).out, QStringList{"0,1,2"});

    // Nor does run-item take it for done: it runs the item, which finds its output.
    const CliRun rerun = run_cli({"run-item", path("plan.jsonl"), "0"});
    EXPECT_EQ(rerun.exit_code, 0) << rerun.err.toStdString();
    EXPECT_FALSE(rerun.out.value(0).startsWith("Item 0 is already")) << rerun.out.join('\n').toStdString();
    const QJsonObject now = read_json(path("plan.results/0.json"));
    EXPECT_EQ(now["plan_id"].toString(), lines.front()["plan_id"].toString());
    // The output from the earlier plan is still in place, so nothing is encoded again. The result
    // is written anew under the current plan_id, which is why the merge then lists only items 1
    // and 2.
    EXPECT_EQ(now["outcome"].toString(), "existing output");
    EXPECT_EQ(run_cli({"merge", path("plan.jsonl"), "--retry-list"}).out, QStringList{"1,2"});
}

// A genuine result of item 0 is the pattern from which the others are forged, each wrong in a
// chosen point, so that the reason given can be checked exactly.
TEST_F(Cluster, HandWrittenResultsCountOnlyForTheirItemAndOutput)
{
    plan(path("out"));
    ASSERT_EQ(run_cli({"run-item", path("plan.jsonl"), "0"}).exit_code, 0);
    const QJsonObject real = read_json(path("plan.results/0.json"));
    const std::vector<QJsonObject> lines = plan_lines();
    ASSERT_EQ(lines.size(), 3u);
    const QString output = lines[0]["output"].toString();
    const qint64 size = QFileInfo(output).size();
    ASSERT_EQ(real["output_size"].toInteger(), size);
    // The object is taken by value, so the changes go into a copy and the genuine result stays
    // usable for the next case.
    const auto with = [](QJsonObject object, const QJsonObject& changes) {
        for (auto change = changes.begin(); change != changes.end(); ++change)
            object[change.key()] = change.value();
        return object;
    };
    // Turns item 0's result into one that fits another item in index, source and output path,
    // keeping the plan_id and the output size. For items 1 and 2 it claims an output that was
    // never encoded.
    const auto as_item = [&](int index) {
        return with(real, {{"index", index},
                           {"plan_source", lines[size_t(index)]["source"]},
                           {"source", lines[size_t(index)]["source"]},
                           {"output", lines[size_t(index)]["output"]}});
    };
    QJsonObject older = as_item(1);
    older.remove("plan_id");
    // The slot is the item whose result file gets the content. Item 1's output does not exist
    // either, so its cases also fix the order of the checks: plan, item, source and outcome must
    // be judged before the output is looked for. Slot 0 has a real output, which the size cases
    // need.
    const struct {
        const char* name;
        int slot;
        QByteArray content;
        QString reason;
    } cases[] = {
        {"another plan's result", 1, json_bytes(with(as_item(1), {{"plan_id", QString(32, 'a')}})),
         "its result belongs to another plan"},
        {"a result written by an older version", 1, json_bytes(older), "its result belongs to another plan"},
        {"another item's result", 1, json_bytes(real), "its result is that of item 0"},
        {"another file's result", 1, json_bytes(with(as_item(1), {{"plan_source", lines[0]["source"]}})),
         "its result is that of another file: " + lines[0]["source"].toString()},
        {"an output that does not exist", 2, json_bytes(as_item(2)),
         "its output is missing: " + lines[2]["output"].toString()},
        {"an output of another size", 0, json_bytes(with(real, {{"output_size", size + 1}})),
         QString("its output has %1 bytes, not %2 as its result says: %3").arg(size).arg(size + 1).arg(output)},
        {"no size recorded", 0, json_bytes(with(real, {{"output_size", QJsonValue()}})),
         "its result records no output size"},
        {"not a result", 1, "{\"outcome\": 7}", "its result does not read as one"},
        {"an outcome that ends no item", 1, json_bytes(with(as_item(1), {{"outcome", "running"}})),
         "its result has an unknown outcome: running"},
        {"the window's word, not the stored one", 1, json_bytes(with(as_item(1), {{"outcome", "done (not verified)"}})),
         "its result has an unknown outcome: done (not verified)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString slot = path("plan.results/%1.json").arg(c.slot);
        write_file(slot, c.content);
        const CliRun merge = run_cli({"merge", path("plan.jsonl"), "--report", path("merged.json")});
        EXPECT_EQ(merge.exit_code, 1);
        // The two-string form of arg fills both places in one pass, so a percent sign in a reason
        // or a path is not taken for another place to fill.
        const QString line = QString("⚠️ Item %1 is not done (%2): %3")
                                 .arg(c.slot)
                                 .arg(c.reason, lines[size_t(c.slot)]["source"].toString());
        EXPECT_TRUE(merge.out.contains(line)) << merge.out.join('\n').toStdString();
        const QJsonObject item = read_json(path("merged.json"))["items"][c.slot].toObject();
        EXPECT_EQ(item["status"].toString(), "not done");
        EXPECT_EQ(item["reason"].toString(), c.reason);
        const QStringList retry = run_cli({"merge", path("plan.jsonl"), "--retry-list"}).out;
        EXPECT_TRUE(retry.value(0).split(',').contains(QString::number(c.slot))) << retry.join('\n').toStdString();
        // Puts the folder back to the genuine result of item 0 alone. For slot 0 the forged file
        // is removed first and the real one then written in its place.
        QFile::remove(slot);
        write_file(path("plan.results/0.json"), json_bytes(real));
    }

    // run-item trusts none of them either: a forged "done" is encoded for real.
    write_file(path("plan.results/2.json"), json_bytes(as_item(2)));
    const CliRun run = run_cli({"run-item", path("plan.jsonl"), "2"});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo(lines[2]["output"].toString()).isFile());
    write_file(path("plan.results/1.json"), json_bytes(real));
    EXPECT_EQ(run_cli({"run-item", path("plan.jsonl"), "1"}).exit_code, 0);
    // Status 0 needs all three items: the genuine result of item 0, and items 1 and 2, whose
    // forged results have been replaced by real runs.
    merged(0);

    // A merge looks for the outputs where --path-map says they are.
    const QStringList maps{path("out") + "=" + path("elsewhere")};
    // The map sends the output folder to one that does not exist. Results accepted a moment ago
    // are now refused, and the reason names the mapped path, which shows where the merge looked.
    const CliRun elsewhere = run_cli(QStringList{"merge", path("plan.jsonl"), "--path-map"} + maps);
    EXPECT_EQ(elsewhere.exit_code, 1);
    EXPECT_TRUE(elsewhere.out.contains(QString("⚠️ Item 0 is not done (its output is missing: %1): %2")
                                           .arg(cli::map_path(output, maps), lines[0]["source"].toString())))
        << elsewhere.out.join('\n').toStdString();
}

// The names are padded to four digits, v0000 to v1249, so that order by name is also order by
// number. The files are empty, which keeps planning 1250 of them cheap.
TEST_F(Cluster, APlanOfOverAThousandItemsIsSubmittedInArraysWithOffsets)
{
    // Files that are no video inside: each item ends at once, failed.
    for (int i = 0; i < 1250; ++i)
        write_file(path("many/v%1.mp4").arg(i, 4, 10, QChar('0')), "");
    const CliRun planned =
        run_cli({"plan", "--out", path("many.jsonl"), "--dest", path("out"), "--add-folder", path("many")});
    ASSERT_EQ(planned.exit_code, 0) << planned.err.toStdString();
    // One summary line, two array submissions and one line for GNU parallel. 1250 items split into
    // 1000 and 250, so the second array counts from 0 to 249 again and adds its offset of 1000.
    // The parallel line needs no offset and runs through 0 to 1249.
    ASSERT_EQ(planned.out.size(), 4) << planned.out.join('\n').toStdString();
    const QString run_item = cli() + " run-item " + path("many.jsonl");
    EXPECT_EQ(planned.out[1], "Submit: sbatch --array=0-999 --wrap '" + run_item + "'");
    EXPECT_EQ(planned.out[2], "Submit: sbatch --array=0-249 --wrap '" + run_item + " --offset 1000'");
    EXPECT_EQ(planned.out[3], "    or: seq 0 1249 | parallel " + run_item + " {}");

    const CliRun listed = run_cli({"merge", path("many.jsonl"), "--retry-list"});
    EXPECT_EQ(listed.exit_code, 3);
    ASSERT_EQ(listed.out.size(), 2);
    // The retry list is cut at the same places as the submissions, one line per array, and the
    // numbers on the second line are task numbers: its 249 stands for item 1249.
    EXPECT_EQ(listed.out[0].split(',').size(), 1000);
    EXPECT_TRUE(listed.out[0].startsWith("0,1,2,") && listed.out[0].endsWith(",998,999"));
    EXPECT_TRUE(listed.out[1].startsWith("0,1,2,") && listed.out[1].endsWith(",248,249 --offset 1000"));

    // Task 5 of the second array is item 1005.
    const std::vector<QJsonObject> lines = plan_lines("many.jsonl");
    const CliRun item = run_cli({"run-item", path("many.jsonl"), "5", "--offset", "1000"});
    EXPECT_EQ(item.exit_code, 1) << item.err.toStdString();
    const QJsonObject result = read_json(path("many.results/1005.json"));
    EXPECT_EQ(result["index"].toInt(), 1005);
    EXPECT_EQ(result["plan_source"].toString(), lines[1005]["source"].toString());
    EXPECT_EQ(result["outcome"].toString(), "failed");
    // The result is named after the item, not the task; under the name 5.json it would collide
    // with that of task 5 of the first array.
    EXPECT_EQ(tree_of(path("many.results")), QStringList{"1005.json"});

    // 250 + 1000 is 1250, one past the last item. The bound applies to the sum, since 250 alone
    // would be a valid index.
    const CliRun beyond = run_cli({"run-item", path("many.jsonl"), "250", "--offset", "1000"});
    EXPECT_EQ(beyond.exit_code, 2);
    EXPECT_TRUE(beyond.err.contains("the plan has 1250 item(s); there is no item 1250")) << beyond.err.toStdString();
}

// The file p.jsonl never exists, so the cases that give it to run-item also show that a missing
// index or a bad offset is reported before the plan is opened.
TEST_F(Cluster, UsageErrorsAreRefusedBeforeAnythingRuns)
{
    const struct {
        const char* name;
        QStringList args;
        QString message;
    } cases[] = {
        {"deletion in a plan",
         {"plan", "--out", path("p.jsonl"), "--set", "delete_input_file=on", path("src/a.mp4")},
         "deleting inputs is refused in a plan"},
        {"plan without --out", {"plan", path("src/a.mp4")}, "plan needs --out PLAN.jsonl"},
        {"no index anywhere", {"run-item", path("p.jsonl")}, "no INDEX given"},
        {"not a plan", {"merge", path("src/notes.txt")}, "is not a plan item"},
        {"plan with no input", {"plan", "--out", path("p.jsonl")}, "nothing to plan: give FILE..."},
        {"plan of a source that does not exist",
         {"plan", "--out", path("p.jsonl"), "--set", "source_folder=" + path("gone")},
         "no such folder: " + path("gone")},
        {"plan of a file that does not exist",
         {"plan", "--out", path("p.jsonl"), path("gone.mp4")},
         "no such file: " + path("gone.mp4")},
        {"plan of inputs without a video",
         {"plan", "--out", path("p.jsonl"), path("src/notes.txt"), "--add-folder", path("empty")},
         "nothing to plan: no video among the inputs"},
        {"an offset that is no number", {"run-item", path("p.jsonl"), "0", "--offset", "x"}, "--offset needs"},
        {"a negative offset", {"run-item", path("p.jsonl"), "0", "--offset", "-1"}, "--offset needs"},
        {"a plan of an older version",
         {"run-item", path("old.jsonl"), "0"},
         "has no plan identifier: it was written by an older version"},
        {"a plan of two plans",
         {"merge", path("mixed.jsonl")},
         "line 2 of the plan " + path("mixed.jsonl") + " belongs to another plan"},
    };
    QDir().mkpath(path("empty"));
    const QByteArray item = R"({"index":0,"source":"/v/a.mp4","settings":{},"style":"queue"})";
    write_file(path("old.jsonl"), item + "\n");
    // Each line is complete in itself; only the plan_id changes from one to the next. Lines are
    // counted from 1 in the message, so the second one is named although its index is 1.
    write_file(path("mixed.jsonl"), R"({"plan_id":"aa","index":0,"source":"/v/a.mp4","settings":{},"style":"queue"})"
                                    "\n"
                                    R"({"plan_id":"bb","index":1,"source":"/v/b.mp4","settings":{},"style":"queue"})"
                                    "\n");
    // Not inside a scheduler's task, even when the tests themselves run in one.
    for (const char* name :
         {"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX", "PARALLEL_SEQ", "AWS_BATCH_JOB_ARRAY_INDEX"})
        qunsetenv(name);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run_cli(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    // None of the refused plan commands may leave a plan behind, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(path("p.jsonl")));
}

TEST(ClusterArrays, ChunksOfAtMostAThousandTasksCoverEveryIndexOnce)
{
    // The first array has no offset arguments, and trimming removes the space that joining would
    // leave at its end.
    const auto submissions = [](int items) {
        QStringList shown;
        for (const cli::ArraySubmission& s : cli::plan_submissions(items))
            shown << (s.array + ' ' + s.offset_arguments).trimmed();
        return shown;
    };
    EXPECT_EQ(submissions(1), QStringList{"0-0"});
    EXPECT_EQ(submissions(1000), QStringList{"0-999"});
    // One item too many for a single array gives a second array of one task, written as the range
    // 0-0.
    EXPECT_EQ(submissions(1001), (QStringList{"0-999", "0-0 --offset 1000"}));
    EXPECT_EQ(submissions(2500), (QStringList{"0-999", "0-999 --offset 1000", "0-499 --offset 2000"}));

    // Each index is split into a multiple of 1000, the offset, and a remainder, the task: 2100
    // becomes task 100 with offset 2000. A block without indexes gives no line, and an empty list
    // gives none at all.
    const struct {
        QList<int> indexes;
        QStringList lines;
    } cases[] = {
        {{}, {}},
        {{2, 5}, {"2,5"}},
        {{0, 999}, {"0,999"}},
        {{1000}, {"0 --offset 1000"}},
        {{3, 999, 1000, 1249, 2100}, {"3,999", "0,249 --offset 1000", "100 --offset 2000"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::retry_lines(c.indexes), c.lines);
}

// PARALLEL_SEQ counts from 1 while items count from 0, so 1 means item 0, and 0 means no item.
// When two variables are set, Slurm's 2 wins over parallel's 9. A value that is no number gives no
// index.
TEST(ClusterIndex, ComesFromTheFirstSchedulerVariableSet)
{
    const struct {
        QStringList variables;  // NAME=VALUE
        std::optional<int> index;
    } cases[] = {
        {{"SLURM_ARRAY_TASK_ID=7"}, 7},
        {{"JOB_COMPLETION_INDEX=3"}, 3},
        {{"PARALLEL_SEQ=1"}, 0},
        {{"AWS_BATCH_JOB_ARRAY_INDEX=12"}, 12},
        {{"SLURM_ARRAY_TASK_ID=2", "PARALLEL_SEQ=9"}, 2},
        {{"PARALLEL_SEQ=0"}, std::nullopt},
        {{"SLURM_ARRAY_TASK_ID=x"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Built up from nothing, so variables of the machine or job running the tests cannot
        // change the answer.
        QProcessEnvironment environment;
        // The name is what stands before the first equals sign; the second call takes everything
        // after it.
        for (const QString& v : c.variables)
            environment.insert(v.section('=', 0, 0), v.section('=', 1));
        EXPECT_EQ(cli::scheduler_index(environment), c.index) << c.variables.join(' ').toStdString();
    }
}

TEST(ClusterPaths, MapWholePathPartsWithTheFirstMapThatFits)
{
    // The second map ends in a slash on both sides, and the result must neither lose nor double
    // it.
    const QStringList maps{"/data=/mnt/nas", "/srv/videos/=/home/v/"};
    EXPECT_EQ(cli::map_path("/data/a.mp4", maps), "/mnt/nas/a.mp4");
    EXPECT_EQ(cli::map_path("/data", maps), "/mnt/nas");
    // The text /data also begins /database, but a map only fits where a path part ends, so this
    // path is left as it is.
    EXPECT_EQ(cli::map_path("/database/a.mp4", maps), "/database/a.mp4");
    EXPECT_EQ(cli::map_path("/srv/videos/x/b.mkv", maps), "/home/v/x/b.mkv");
    EXPECT_EQ(cli::map_path("/other/c.mp4", maps), "/other/c.mp4");
}

}  // namespace
}  // namespace korva::test
