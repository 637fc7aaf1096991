// A run spread over machines: plan, run-item on each, merge; with GNU parallel
// and a single-node Slurm started by the test.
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

namespace korva::test {
namespace {

class Cluster : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QDir().mkpath(path("src/sub"));
        for (const char* name : {"a.mp4", "b.mkv", "sub/c.mp4"})
            ASSERT_FALSE(make_clip(path("src"), name, 0.5, "96x64").isEmpty());
        write_file(path("src/notes.txt"), "not a video");
    }

    QString path(const QString& relative) const { return dir_.filePath(relative); }

    // The options of the run, for the plan and the local run alike.
    QStringList options(const QString& dest) const
    {
        return {"--set", "encoder=libx264", "--set", "preset=ultrafast", "--dest", dest, "--add-folder", path("src")};
    }

    // The plan of the run into `dest`, at plan.jsonl.
    void plan(const QString& dest)
    {
        const CliRun planned = run_cli(QStringList{"plan", "--out", path("plan.jsonl")} + options(dest));
        ASSERT_EQ(planned.exit_code, 0) << planned.err.toStdString();
        ASSERT_EQ(planned.out.value(0), "Planned 3 item(s) into " + path("plan.jsonl") + ".");
        ASSERT_TRUE(planned.out.value(1).startsWith("Submit: sbatch --array=0-2 --wrap "))
            << planned.out.join('\n').toStdString();
    }

    // What a local run of the same options writes, for comparing.
    QJsonObject local_report()
    {
        const CliRun local = run_cli(options(path("local")) + QStringList{"--report", path("local.json")});
        EXPECT_EQ(local.exit_code, 0) << local.err.toStdString();
        QJsonObject report = read_json(path("local.json"));
        // The same files into another folder: the history names files, not folders.
        return report;
    }

    QJsonObject merged(int expected_status)
    {
        const CliRun merge = run_cli({"merge", path("plan.jsonl"), "--report", path("merged.json")});
        EXPECT_EQ(merge.exit_code, expected_status) << merge.out.join('\n').toStdString() << merge.err.toStdString();
        return read_json(path("merged.json"));
    }

    QTemporaryDir dir_;
};

// The outputs' names, and that each is a real file.
QStringList outputs_of(const QString& folder)
{
    QStringList names;
    for (const QString& entry : tree_of(folder))
        if (QFileInfo(QDir(folder).filePath(entry)).isFile())
            names << entry;
    return names;
}

TEST_F(Cluster, ParallelRunsOfAPlanEqualALocalRun)
{
    if (QStandardPaths::findExecutable("parallel").isEmpty())
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
    plan(path("out"));
    const CliRun par = [&] {
        ChildOptions o;
        o.merge_output = false;
        o.timeout_ms = kCliTimeoutMs;
        const ChildResult r =
            run_child("parallel", {"-j2", cli(), "run-item", path("plan.jsonl"), "{}", ":::", "0", "1", "2"}, o);
        return CliRun{r.exit_code, lines_of(r.output), QString::fromUtf8(r.errors)};
    }();
    ASSERT_EQ(par.exit_code, 0) << par.out.join('\n').toStdString() << par.err.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QFileInfo(path("plan.results/%1.json").arg(i)).isFile());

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

TEST_F(Cluster, AStoppedItemLeavesNothingAndIsRunAgain)
{
    // A long clip at playback speed, so the signal comes mid-encode.
    const QString slow = make_clip(path("src"), "slow.mp4", 8.0, "96x64");
    ASSERT_FALSE(slow.isEmpty());
    const CliRun planned = run_cli({"plan", "--out", path("plan.jsonl"), "--set", "encoder=libx264", "--set",
                                    "preset=veryslow", "--dest", path("out"), slow});
    ASSERT_EQ(planned.exit_code, 0) << planned.err.toStdString();
    {
        RunningCli task({"run-item", path("plan.jsonl"), "0"});
        ASSERT_TRUE(task.read_until("🎬 Now encoding: slow.mp4")) << task.lines().join('\n').toStdString();
        QThread::msleep(300);
        task.send(SIGTERM);  // as Slurm does at a time limit
        EXPECT_EQ(task.finish(), 3) << task.lines().join('\n').toStdString();
    }
    EXPECT_EQ(tree_of(path("out")), QStringList{}) << "no partial output is left";
    EXPECT_FALSE(QFileInfo::exists(path("plan.results/0.json")));

    const CliRun listed = run_cli({"merge", path("plan.jsonl")});
    EXPECT_EQ(listed.exit_code, 3);
    EXPECT_TRUE(listed.out.contains("⚠️ No result for item 0: " + slow)) << listed.out.join('\n').toStdString();
    const CliRun retry = run_cli({"merge", path("plan.jsonl"), "--retry-list"});
    EXPECT_EQ(retry.out, QStringList{"0"});

    // The scheduler's index, as Slurm gives it to the resubmitted task.
    qputenv("SLURM_ARRAY_TASK_ID", "0");
    const CliRun rerun = run_cli({"run-item", path("plan.jsonl")});
    qunsetenv("SLURM_ARRAY_TASK_ID");
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out.join('\n').toStdString() << rerun.err.toStdString();
    const QJsonObject report = merged(0);
    EXPECT_EQ(report["counters"]["completed_videos"].toInteger(), 1);
    EXPECT_EQ(outputs_of(path("out")), QStringList{"slow.mp4"});
}

TEST_F(Cluster, TwoMachinesOnOneItemNeverBothPublish)
{
    plan(path("out"));
    RunningCli first({"run-item", path("plan.jsonl"), "0"});
    RunningCli second({"run-item", path("plan.jsonl"), "0"});
    EXPECT_EQ(first.finish(), 0) << first.lines().join('\n').toStdString();
    EXPECT_EQ(second.finish(), 0) << second.lines().join('\n').toStdString();
    EXPECT_EQ(outputs_of(path("out")), QStringList{"a.mp4"});
    const QJsonObject result = read_json(path("plan.results/0.json"));
    EXPECT_TRUE(result["outcome"] == "done" || result["outcome"] == "existing output")
        << result["outcome"].toString().toStdString();
}

TEST_F(Cluster, AResultIsNeverWrittenThroughALink)
{
    plan(path("out"));
    write_file(path("victim.json"), "the user's");
    QDir().mkpath(path("plan.results"));
    ASSERT_TRUE(QFile::link(path("victim.json"), path("plan.results/0.json")));
    const CliRun run = run_cli({"run-item", path("plan.jsonl"), "0"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("is a link or not a file")) << run.err.toStdString();
    EXPECT_EQ(read_all(path("victim.json")), "the user's");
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
}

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
    };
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
    EXPECT_FALSE(QFileInfo::exists(path("p.jsonl")));
}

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
        QProcessEnvironment environment;
        for (const QString& v : c.variables)
            environment.insert(v.section('=', 0, 0), v.section('=', 1));
        EXPECT_EQ(cli::scheduler_index(environment), c.index) << c.variables.join(' ').toStdString();
    }
}

TEST(ClusterPaths, MapWholePathPartsWithTheFirstMapThatFits)
{
    const QStringList maps{"/data=/mnt/nas", "/srv/videos/=/home/v/"};
    EXPECT_EQ(cli::map_path("/data/a.mp4", maps), "/mnt/nas/a.mp4");
    EXPECT_EQ(cli::map_path("/data", maps), "/mnt/nas");
    EXPECT_EQ(cli::map_path("/database/a.mp4", maps), "/database/a.mp4");
    EXPECT_EQ(cli::map_path("/srv/videos/x/b.mkv", maps), "/home/v/x/b.mkv");
    EXPECT_EQ(cli::map_path("/other/c.mp4", maps), "/other/c.mp4");
}

}  // namespace
}  // namespace korva::test
