// Settings a run cannot encode with are refused at Start, as the other
// refusals before a run are: a log line, a failed run state, nothing started.
#include "queue/run_starter.h"
#include "support/queue_test_context.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

// Each case gets a fresh context and folder, then checks the log, the run state, the queue and the
// disk, so a refusal that left something behind would show.
TEST(RunStart, SettingsThatCannotEncodeAreRefusedBeforeAnythingRuns)
{
    struct Case {
        const char* name;
        bool start_queue;  // "Start Queue", else ▶ Start on the source folder
        QString format;
        int quality;
        QString line;
    } cases[] = {
        {"opus in avi, Start Queue", true, "avi", 22,
         "❌ Opus audio cannot be stored in avi files: choose mp4, mkv or webm as the format, or another audio "
         "codec."},
        {"opus in flv, Start", false, "flv", 22,
         "❌ Opus audio cannot be stored in flv files: choose mp4, mkv or webm as the format, or another audio "
         "codec."},
        {"a quality outside its range", true, "mkv", 40, "❌ Quality must be between 16 and 32 (got 40)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::QueueTestContext t;
        QTemporaryDir dir;
        const QString clip = test::make_clip(dir.path(), "a.mp4");
        t.ctx.settings.source_folder.set(dir.path());
        t.ctx.settings.audio_codec.set("opus");
        t.ctx.settings.output_format.set(c.format);
        t.ctx.settings.quality.set(c.quality);
        // The queue start needs an entry to work on; the other start takes its files from the
        // source folder, so its queue is empty beforehand.
        if (c.start_queue)
            t.queue.add_file(clip, {});
        RunStarter starter(t.ctx, t.queue);
        if (c.start_queue)
            starter.start_queue_thread();
        else
            starter.start_encoding_thread();
        // Asked with no wait in between: a refusal must already be settled when the start call
        // returns.
        EXPECT_FALSE(starter.busy());
        t.finish(starter);
        EXPECT_EQ(t.view.status(), QStringList{c.line});
        EXPECT_EQ(t.ctx.monitor.snapshot().phase, RunPhase::Failed);
        // The reason is the log line without its mark: ❌ is one UTF-16 unit and the space another,
        // so mid(2) begins at "Opus" or "Quality".
        EXPECT_EQ(t.ctx.monitor.snapshot().reason, c.line.mid(2));
        EXPECT_EQ(t.queue.size(), c.start_queue ? 1 : 0);  // Start did not fill the queue either
        // Folders are listed as well as files, so an output folder made too early would fail this.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"a.mp4"});
    }
}

TEST(RunStart, OpusAt44kStartsWithANoteAndEncodes)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "a.mp4");
    t.ctx.settings.audio_codec.set("opus");
    t.ctx.settings.output_format.set("mkv");
    t.ctx.settings.sample_rate.set("44100");
    t.queue.add_file(clip, dir.filePath("out"));
    RunStarter starter(t.ctx, t.queue);
    starter.start_queue_thread();
    t.finish(starter);
    const QStringList status = t.view.status();
    // Stops the test on a shorter log, since the lines below index into it.
    ASSERT_GE(status.size(), 2);
    EXPECT_EQ(status[0], "ℹ️ Opus takes 48, 24, 16, 12 or 8 kHz, not 44100 Hz: the audio is encoded at 48000 Hz.");
    EXPECT_EQ(status[1], "🚚 Queue started.");
    // Only the two ends of the log are fixed: with six lines, mid(4) yields the last two, and
    // those in between are left open.
    EXPECT_EQ(status.mid(status.size() - 2),
              (QStringList{"🎉 Queue finished.", "📊 Run finished: 1 done, 0 failed, 0 skipped."}))
        << status.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/a.mkv")));
}
