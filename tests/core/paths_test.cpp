/*
 * Checks where the program expects its tools and its version text, where debug and status lines
 * go, and how pause and stop requests change the run's flags. The system's name is passed in as
 * text, so Windows and macOS paths are checked on whatever machine runs the tests. The tests of
 * messages and stops build an AppContext and attach a RecordingView, which keeps the status lines,
 * debug lines and questions for comparison. Its answer to a question has to be set before the call
 * that asks it.
 */
#include "core/app_context.h"
#include "core/paths.h"
#include "core/run_control.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace korva;

TEST(ToolPaths, AreBesideTheProgramWithTheSystemsFileNames)
{
    const auto [ffmpeg, ffprobe] = get_ffmpeg_paths("/opt/korva", "Linux");
    EXPECT_EQ(ffmpeg, "/opt/korva/ffmpeg");
    EXPECT_EQ(ffprobe, "/opt/korva/ffprobe");
    const auto [wffmpeg, wffprobe] = get_ffmpeg_paths("C:/Korva", "Windows");
    EXPECT_EQ(wffmpeg, "C:/Korva/ffmpeg.exe");
    EXPECT_EQ(wffprobe, "C:/Korva/ffprobe.exe");
    EXPECT_EQ(get_ffplay_path("/Applications/Korva", "Darwin"), "/Applications/Korva/ffplay");
    EXPECT_EQ(get_ffplay_path("C:/Korva", "Windows"), "C:/Korva/ffplay.exe");
}

TEST(LoadVersion, TrimsTheFileAndFallsBackToUnknown)
{
    QTemporaryDir dir;
    QString why;
    EXPECT_EQ(load_version(dir.path(), &why), "Unknown");
    EXPECT_FALSE(why.isEmpty());

    QFile file(dir.filePath("current_version.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The Windows line end has to go as a whole; a carriage return left behind would make the
    // comparison fail.
    file.write("1.2.3\r\n");
    file.close();
    // The first call left its reason here, so without clearing it the check for an empty reason
    // could be judging old text.
    why.clear();
    EXPECT_EQ(load_version(dir.path(), &why), "1.2.3");
    EXPECT_TRUE(why.isEmpty());

    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this is text that cannot be decoded, not
    // merely an odd version. Opening with WriteOnly has already emptied the file of the earlier
    // version.
    file.write("\xff\xfe\x01");
    file.close();
    EXPECT_EQ(load_version(dir.path(), &why), "Unknown");
    EXPECT_TRUE(why.contains("UTF-8"));
}

TEST(FfprobeCheck, NamesTheFullPathWhenMissingOrNotExecutable)
{
    QTemporaryDir dir;
    AppContext ctx("Linux");
    // The location is set once, before the file exists. The checks below see the file appear and
    // its permissions change without a second call, so the state on disk is read at each check.
    locate_tools(ctx, dir.path());
    EXPECT_EQ(ffprobe_problem(ctx), "ffprobe not found or not executable: " + dir.filePath("ffprobe"));

    QFile probe(dir.filePath("ffprobe"));
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.write("#!/bin/sh\n");
    probe.close();
    probe.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(ffprobe_problem(ctx).isEmpty());
    probe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(ffprobe_problem(ctx).isEmpty());

    // A folder by that name is not a tool.
    QTemporaryDir other;
    // Folders normally carry the execute permission, so a test of that permission alone would
    // accept this one.
    ASSERT_TRUE(QDir(other.path()).mkdir("ffprobe"));
    locate_tools(ctx, other.path());
    EXPECT_FALSE(ffprobe_problem(ctx).isEmpty());
}

TEST(Logger, DebugWritesStandardOutputAndThePaneOnlyOnceAttached)
{
    AppContext ctx("Linux");
    test::RecordingView view;
    testing::internal::CaptureStdout();
    ctx.debug("before the window");
    ctx.attach_view(&view);
    ctx.debug("after the window");
    ctx.log("first");
    ctx.log("second");
    const std::string out = testing::internal::GetCapturedStdout();
    // The two log lines are missing here: they go to the view and not to standard output. The
    // debug line from before attach_view is not handed to the view later.
    EXPECT_EQ(out, "before the window\nafter the window\n");
    EXPECT_EQ(view.debug(), QStringList{"after the window"});
    EXPECT_EQ(view.status(), (QStringList{"first", "second"}));
}

TEST(RunControl, PauseSoftStopAndForceStopSetTheirFlags)
{
    AppContext ctx("Linux");
    test::RecordingView view;
    ctx.attach_view(&view);
    toggle_pause(ctx);
    EXPECT_TRUE(ctx.run.paused);
    toggle_pause(ctx);
    EXPECT_FALSE(ctx.run.paused);
    soft_stop(ctx);
    EXPECT_TRUE(ctx.run.stopping);

    // A refusal must leave the flag alone. It also adds no status line, which is why four lines
    // are expected below although force_stop ran twice and asked twice.
    view.answer_questions(false);
    force_stop(ctx);
    EXPECT_FALSE(ctx.run.force_stopping);
    view.answer_questions(true);
    force_stop(ctx);
    EXPECT_TRUE(ctx.run.force_stopping);
    EXPECT_EQ(view.status(), (QStringList{"⏸️ Paused", "▶️ Resumed", "🛑 Stopping after current file...",
                                          "💥 Force stopping immediately..."}));
    EXPECT_EQ(view.questions(), (QStringList(2, "Force Stop: Are you sure you want to force stop immediately?")));
}

// A soft stop while paused would wait for a file that does not move: it says so.
TEST(RunControl, ASoftStopWhilePausedSaysWhatItWaitsFor)
{
    AppContext ctx("Linux");
    test::RecordingView view;
    ctx.attach_view(&view);
    // The order matters: the extra line is expected because the run is already paused when the
    // soft stop arrives.
    toggle_pause(ctx);
    soft_stop(ctx);
    EXPECT_EQ(view.status(), (QStringList{"⏸️ Paused", "🛑 Stopping after current file...",
                                          "⏸️ The run is paused: press Resume to let the current file finish, or "
                                          "Force Stop to end it now."}));
}
