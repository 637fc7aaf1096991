/*
 * Checks the figures and texts that describe a run in progress: time left, speed, the state line
 * and notices. Calls that a worker would make drive a RunMonitor in order, from run_started
 * through begin_file, encode_started and encode_progress to run_ended, and snapshot reads the
 * result between them. Pause and stop are not kept by the monitor's snapshot: run_state_text takes
 * them from a separate RunState. The estimate itself is a plain function and is tested apart, with
 * a table.
 */
#include "core/run_monitor.h"
#include "core/run_state.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace korva;

TEST(RunMonitorTimeLeft, FromSpeedLengthsAndSizes)
{
    struct Case {
        const char* name;
        std::optional<double> speed, duration, position;
        std::vector<RemainingFile> rest;
        std::optional<double> per_byte;
        std::optional<double> file, run;
    };
    // The present file needs its remaining length divided by the speed: (100 - 40) / 2 = 30 s.
    // Later files add theirs: 50 + 10 = 60 s of video is 30 s more, so 60 in all. Without a length
    // the size is used: 2000 bytes at 0.1 s each are 200 s, or 50 at speed 4, on top of 25. One
    // file that cannot be judged leaves the run without a figure, but not the present file. A
    // position past the end gives 0, not a negative time.
    const std::vector<Case> cases{
        {"no speed yet", std::nullopt, 100.0, 10.0, {}, std::nullopt, std::nullopt, std::nullopt},
        {"unknown length", 2.0, std::nullopt, 10.0, {}, std::nullopt, std::nullopt, std::nullopt},
        {"last file", 2.0, 100.0, 40.0, {}, std::nullopt, 30.0, 30.0},
        {"known lengths after it", 2.0, 100.0, 40.0, {{50.0, 0}, {10.0, 999}}, std::nullopt, 30.0, 60.0},
        {"sizes stand in for lengths", 4.0, 100.0, 0.0, {{std::nullopt, 2000}}, 0.1, 25.0, 75.0},
        {"a file judged neither way", 2.0, 100.0, 40.0, {{std::nullopt, 0}}, 0.1, 30.0, std::nullopt},
        {"no sizes measured yet", 2.0, 100.0, 40.0, {{std::nullopt, 500}}, std::nullopt, 30.0, std::nullopt},
        {"position past the end", 1.0, 10.0, 12.0, {}, std::nullopt, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimeLeft left = estimate_time_left(c.speed, c.duration, c.position, c.rest, c.per_byte);
        // Presence is compared first and the values are read only when both sides have one, so a
        // mismatch is reported as a failure and no empty optional is read.
        EXPECT_EQ(left.file.has_value(), c.file.has_value());
        EXPECT_EQ(left.run.has_value(), c.run.has_value());
        if (left.file && c.file) {
            EXPECT_DOUBLE_EQ(*left.file, *c.file);
        }
        if (left.run && c.run) {
            EXPECT_DOUBLE_EQ(*left.run, *c.run);
        }
    }
}

// A run as the workers report it: files counted once however often they are
// tried, the run's time left from the sizes of the files still to come.
TEST(RunMonitor, FollowsARunFileByFile)
{
    QTemporaryDir dir;
    // The sizes carry the estimate further down: b is three times as large as a.
    test::write_file(dir.filePath("a.mp4"), QByteArray(1000, 'a'));
    test::write_file(dir.filePath("b.mp4"), QByteArray(3000, 'b'));
    const QString a = dir.filePath("a.mp4");
    const QString b = dir.filePath("b.mp4");

    RunMonitor monitor;
    RunState flags;
    EXPECT_EQ(run_state_text(monitor.snapshot(), flags), "Idle");
    QStringList pending{b};
    monitor.run_started(RunKind::Queue);
    // The list is captured by reference, so a later change to pending reaches the monitor without
    // another call.
    monitor.set_remaining([&pending] { return pending; });
    EXPECT_EQ(run_state_text(monitor.snapshot(), flags), "Starting");

    monitor.begin_file(a, 2);
    monitor.encode_started(10.0);
    // Four of ten seconds are done at twice real time, which leaves 6 / 2 = 3 s for this file.
    monitor.encode_progress(4.0, 40.0, 2.0);
    RunSnapshot s = monitor.snapshot();
    EXPECT_EQ(run_state_text(s, flags), "Encoding 1 of 2: a.mp4");
    ASSERT_TRUE(s.speed && s.left.file && s.left.run);
    EXPECT_DOUBLE_EQ(*s.speed, 2.0);
    EXPECT_DOUBLE_EQ(*s.left.file, 3.0);
    // b.mp4 is three times a.mp4's size: taken as 30 s long, 15 s at twice real time.
    EXPECT_DOUBLE_EQ(*s.left.run, 18.0);

    // A retry is the same file again, and what is known of it stays.
    monitor.begin_file(a, 2);
    // Counting calls to begin_file would give 2 here. The speed belongs to the attempt and is gone
    // until new progress arrives.
    EXPECT_EQ(monitor.snapshot().file_number, 1);
    EXPECT_FALSE(monitor.snapshot().speed);

    pending.clear();
    monitor.begin_file(b, 2);
    monitor.encode_started(std::nullopt);
    monitor.encode_progress(1.0, std::nullopt, 1.5);
    s = monitor.snapshot();
    EXPECT_EQ(run_state_text(s, flags), "Encoding 2 of 2: b.mp4");
    EXPECT_FALSE(s.left.file) << "no length, no time left";

    flags.stopping = true;
    EXPECT_EQ(run_state_text(monitor.snapshot(), flags), "Stopping after this file");
    // Both flags are set now, and paused wins: a run that stands still cannot get to the end of
    // its file.
    flags.paused = true;
    EXPECT_EQ(run_state_text(monitor.snapshot(), flags), "Paused — press Resume");
    flags.paused = false;
    flags.stopping = false;

    monitor.run_ended(RunPhase::Stopped);
    s = monitor.snapshot();
    EXPECT_EQ(run_state_text(s, flags), "Stopped");
    EXPECT_FALSE(s.speed);
    EXPECT_FALSE(s.left.run);
    // A number of files being probed takes precedence over the phase, even after the run was
    // stopped.
    EXPECT_EQ(run_state_text(s, flags, 3), "Probing 3 files");
}

TEST(RunMonitor, AFailureOutlivesTheEndOfItsRun)
{
    RunMonitor monitor;
    RunState flags;
    monitor.run_started(RunKind::Folder);
    monitor.fail("❌ Source folder is invalid.");
    // The phase reported here is Finished, yet the failure stays on show, without its leading
    // symbol. The next run_started clears it.
    monitor.run_ended(RunPhase::Finished);
    EXPECT_EQ(run_state_text(monitor.snapshot(), flags), "Failed: Source folder is invalid.");
    monitor.run_started(RunKind::Queue);
    monitor.run_ended(RunPhase::Finished);
    EXPECT_EQ(run_state_text(monitor.snapshot(), flags), "Finished");

    // The first member counts notices. It is still 0 after the failure above, so fail does not
    // count as one.
    EXPECT_EQ(monitor.last_notice().first, 0);
    monitor.notice("⚠️ A run is already in progress.");
    EXPECT_EQ(monitor.last_notice(), (std::pair<int, QString>{1, "⚠️ A run is already in progress."}));
}

TEST(RunMonitor, ClockTexts)
{
    EXPECT_EQ(format_clock(0), "0:00");
    // The fraction is dropped: 75.4 s is one minute and 15 s. With hours the minutes get two
    // digits, as 3725 = 3600 + 2 * 60 + 5 shows.
    EXPECT_EQ(format_clock(75.4), "1:15");
    EXPECT_EQ(format_clock(3725), "1:02:05");
    EXPECT_EQ(without_symbol("⚠️ Nothing to do (no pending items)."), "Nothing to do (no pending items).");
}

// ffmpeg's speed counts the time its paused process stood still; the speed the
// run shows does not.
TEST(RunMonitor, PausedTimeIsLeftOutOfTheSpeed)
{
    RunMonitor monitor;
    monitor.run_started(RunKind::Queue);
    monitor.begin_file("/v/a.mp4", 1, QStringList{});
    monitor.encode_started(100.0);
    monitor.encode_progress(1.0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(*monitor.snapshot().speed, 1.0) << "no pause, ffmpeg's own figure";
    monitor.set_paused(true);
    QThread::msleep(400);
    monitor.set_paused(false);
    QThread::msleep(100);
    // ffmpeg, counting the pause, says half as fast or worse; the run worked a fifth of that time or more.
    monitor.encode_progress(2.0, 2.0, 0.5);
    // Of about 500 ms since the last report, 400 were paused. Leaving them out turns 0.5 into
    // roughly 0.5 * 500 / 100 = 2.5. The bound of 0.65 is far lower because sleeps may run long on
    // a busy machine.
    EXPECT_GT(*monitor.snapshot().speed, 0.5 * 1.3);
}
