/*
 * Drives run_encode with real child processes and checks the result it returns, the lines the view
 * receives and the state of the child. Simple successes and failures call it directly. The pause
 * and force-stop tests run it on a worker thread while the test thread sets flags in the shared
 * run state and watches the child follow. They wait for the first progress before touching a flag,
 * so the encode is known to be under way.
 */
#include "encode/encode_runner.h"
#include "media/child_process.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// A real encode that runs at playback speed, so it lasts long enough to pause and stop.
QStringList slow_encode(const QString& output, double seconds)
{
    // -re reads the generated picture at its own frame rate, so the duration in seconds is roughly
    // the time the encode takes. It is an input option and has to stand before -i. Without it such
    // a tiny picture would be done before a test could pause it.
    return {test::ffmpeg(),
            "-y",
            "-re",
            "-f",
            "lavfi",
            "-i",
            QStringLiteral("testsrc=size=64x64:rate=25:duration=%1").arg(seconds),
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            output};
}

// Looks at all children of the test process, not at one pid, so an unrelated stopped child would
// satisfy it too.
bool any_child_in_state(QChar state)
{
    for (const auto& child : test::child_processes())
        if (child.second == state)
            return true;
    return false;
}

}  // namespace

TEST(EncodeRun, SucceedsWithProgressAndEchoesEveryLine)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString out = dir.filePath("out.mp4");
    // The 1.0 matches the one-second test source and gives the run a length to measure its
    // percentage against.
    const EncodeRun run = run_encode(t.ctx,
                                     {test::ffmpeg(), "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:duration=1",
                                      "-c:v", "libx264", "-preset", "ultrafast", out},
                                     "in.mp4", out, 1.0, EncodeStyle::SingleFile);
    EXPECT_EQ(run.result, EncodeResult::Success);
    EXPECT_FALSE(t.view.debug().isEmpty());
    EXPECT_FALSE(t.view.progress().empty());
    EXPECT_TRUE(t.view.progress_labels().last().endsWith("%"));
    // The run monitor heard how far and how fast.
    const RunSnapshot s = t.ctx.monitor.snapshot();
    EXPECT_TRUE(s.speed.has_value());
    EXPECT_TRUE(s.percent.has_value());
}

TEST(EncodeRun, FailsOnABadExitStatusOrMissingOutput)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString failing = test::write_script(dir.path(), "failing-ffmpeg", "echo 'Error opening input'\nexit 1\n");
    // The script's single line of output has to come back as the reason. No duration is passed
    // here, and that must not hinder the report of a failure.
    const EncodeRun bad = run_encode(t.ctx, {failing, "-i", "none.mp4", dir.filePath("o.mp4")}, "none.mp4",
                                     dir.filePath("o.mp4"), std::nullopt, EncodeStyle::Batch);
    EXPECT_EQ(bad.result, EncodeResult::Failed);
    // The reason the tool gave is in the log, not only in the debug log.
    EXPECT_EQ(t.view.status().mid(t.view.status().size() - 2),
              (QStringList{"❌ Error during encoding: none.mp4", "❌ none.mp4: Error opening input"}));
    EXPECT_EQ(bad.error, "Error opening input");
    // The batch run marks lines about errors.
    EXPECT_EQ(t.view.debug().last(), "⚠️ FFmpeg (sub-related): Error opening input");

    // Exit status 0 but no output file is no success either.
    const QString fake = test::write_script(dir.path(), "fake-ffmpeg", "echo done\nexit 0\n");
    const EncodeRun empty = run_encode(t.ctx, {fake}, "x.mp4", dir.filePath("never.mp4"), 1.0, EncodeStyle::SingleFile);
    EXPECT_EQ(empty.result, EncodeResult::Failed);
    EXPECT_EQ(empty.error, "finished without writing " + dir.filePath("never.mp4"));
    const EncodeRun missing =
        run_encode(t.ctx, {dir.filePath("no-ffmpeg")}, "x.mp4", "o", 1.0, EncodeStyle::SingleFile);
    // A program that cannot be started has a result of its own, apart from one that ran and
    // failed.
    EXPECT_EQ(missing.result, EncodeResult::NotStarted);
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST(EncodeRun, PauseSuspendsTheEncodeAndResumeFinishesIt)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString out = dir.filePath("paused.mp4");
    // Written by the worker and read by the test thread, hence atomic; -1 stands for no result
    // yet.
    std::atomic<int> result{-1};
    QThread* worker = QThread::create([&] {
        result =
            static_cast<int>(run_encode(t.ctx, slow_encode(out, 3), "p.mp4", out, 3.0, EncodeStyle::SingleFile).result);
    });
    worker->start();
    QElapsedTimer timer;
    timer.start();
    // Progress proves that ffmpeg is running. The limit of 20 seconds keeps a failed start from
    // hanging the test.
    while (t.view.progress().empty() && timer.elapsed() < 20000)
        QThread::msleep(20);
    t.ctx.run.paused = true;
    timer.restart();
    while (!any_child_in_state('T') && timer.elapsed() < 20000)
        QThread::msleep(20);
    EXPECT_TRUE(any_child_in_state('T'));
    // Counted after the child is seen stopped, so no late update slips in. An encode at playback
    // speed would report again within the 1.5 seconds that follow.
    const size_t updates = t.view.progress().size();
    QThread::msleep(1500);
    EXPECT_TRUE(any_child_in_state('T'));
    EXPECT_EQ(t.view.progress().size(), updates);  // nothing moves while paused
    t.ctx.run.paused = false;
    // The thread must have ended before it is deleted, as destroying a running QThread aborts the
    // program.
    EXPECT_TRUE(worker->wait(60000));
    delete worker;
    EXPECT_EQ(result.load(), static_cast<int>(EncodeResult::Success));
    EXPECT_TRUE(QFileInfo::exists(out));
}

TEST(EncodeRun, ForceStopKillsTheEncodeAndLeavesNoChild)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString out = dir.filePath("stopped.mp4");
    std::atomic<int> result{-1};
    QThread* worker = QThread::create([&] {
        result = static_cast<int>(
            run_encode(t.ctx, slow_encode(out, 30), "s.mp4", out, 30.0, EncodeStyle::SingleFile).result);
    });
    worker->start();
    QElapsedTimer timer;
    timer.start();
    while (t.view.progress().empty() && timer.elapsed() < 20000)
        QThread::msleep(20);
    // Force stop while suspended: heard at once, without waiting for Resume.
    t.ctx.run.paused = true;
    timer.restart();
    while (!any_child_in_state('T') && timer.elapsed() < 20000)
        QThread::msleep(20);
    t.ctx.run.force_stopping = true;
    // The encode needs 30 seconds at playback speed, so an end within three can come only from the
    // kill. The pause flag is still set at this point.
    EXPECT_TRUE(worker->wait(3000));
    // Lets a worker that is still held by the pause run out, so the wait below can succeed before
    // the thread is deleted.
    t.ctx.run.paused = false;
    EXPECT_TRUE(worker->wait(20000));
    delete worker;
    EXPECT_EQ(result.load(), static_cast<int>(EncodeResult::ForceStopped));
    EXPECT_EQ(t.view.status().last(), "💥 Force stop! Killing ffmpeg.");
    // Checks ChildProcess's own count first; the loop below then looks at the real children, so
    // one that was lost from the count would still be found.
    EXPECT_EQ(ChildProcess::running_count(), 0);
    for (const auto& child : test::child_processes())
        ADD_FAILURE() << "child left running: " << child.first << " " << child.second.toLatin1();
}
