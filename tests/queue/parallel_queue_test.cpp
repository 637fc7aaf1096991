// The queue with several files encoding at once, seen from the child
// processes: how many run, what stops do to them, outputs that would clash.
#include "media/child_process.h"
#include "queue/queue_table_model.h"
#include "queue/queue_worker.h"
#include "queue/run_starter.h"
#include "support/queue_test_context.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// The encodes running now: children of this test whose command is `tool`.
int running(const QString& tool)
{
    // Matches on the command line in /proc, which holds the script's path while the shell runs it.
    // Once the script has exec'd the real ffmpeg, the command line is that of ffmpeg and the
    // process no longer counts, so this number means encodes still held. Zombies are skipped: they
    // have ended and merely wait to be reaped.
    int n = 0;
    for (const auto& [pid, state] : test::child_processes()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (state != QChar('Z') && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(tool.toUtf8()))
            ++n;
    }
    return n;
}

// A queue of clips whose encodes (a stand-in of ffmpeg) wait until the test
// lets them go, then encode for real.
struct HeldQueue {
    // Builds the clips and queues them, but starts nothing; a test creates its RunStarter
    // afterwards. With files = 0 the queue stays empty and the test adds its own items.
    explicit HeldQueue(int jobs, int files = 3)
    {
        QDir().mkpath(dir.filePath("src"));
        go = dir.filePath("go");
        // The script polls for the file `go` every 0.02 s, then replaces itself with the real
        // ffmpeg through exec. The process id stays the same, so a kill aimed at the child hits
        // the real encoder too.
        tool = test::encode_stand_in(
            dir.path(), "held-ffmpeg",
            QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\nexec '%2' \"$@\"\n").arg(go, test::ffmpeg()));
        t.ctx.tools.ffmpeg = tool;
        JobSettings& s = t.ctx.settings;
        s.encoder.set("libx264");
        s.preset.set("ultrafast");
        s.parallel_jobs.set(jobs);
        s.dest_folder.set(dir.filePath("out"));
        for (int i = 0; i < files; ++i)
            sources << test::make_clip(dir.filePath("src"), QStringLiteral("clip%1.mp4").arg(i));
        // Items are added in the order of the sources, so position i in items and in statuses() is
        // clip i.
        for (const QString& source : sources)
            items.push_back(t.queue.add_file(source, s.dest_folder.get()));
    }
    // The file is not removed again, so encodes that start after this call pass the loop at once.
    void release() { test::write_file(go, ""); }
    // Reads the status from a copy handed out by the queue, since the run may be changing the
    // items on its own thread meanwhile.
    QStringList statuses() const
    {
        QStringList out;
        for (const QueueItemPtr& item : items)
            out << stored_text(t.queue.copy_of(item).status);
        return out;
    }

    test::QueueTestContext t;
    QTemporaryDir dir;
    QString go, tool;
    QStringList sources;
    std::vector<QueueItemPtr> items;
};

}  // namespace

// The encodes are held, so the state with two running stays put while it is examined; the third
// file must wait for a slot.
TEST(ParallelQueue, TwoSlotsRunTwoEncodesAtOnceAndNeverThree)
{
    HeldQueue q(2);
    // Declared after q, so it is destroyed before the context and the queue it was built from.
    RunStarter starter(q.t.ctx, q.t.queue);
    starter.start_queue_thread();
    ASSERT_TRUE(test::wait_until([&] { return running(q.tool) == 2; }, 20000));
    // The result is ignored on purpose: running into the 500 ms limit is the good case. The count
    // that decides is taken on the next line.
    test::wait_until([&] { return running(q.tool) > 2; }, 500);  // a third would start now, if it could
    EXPECT_EQ(running(q.tool), 2);
    const RunSnapshot s = q.t.ctx.monitor.snapshot();
    EXPECT_EQ(s.encoding, 2);
    EXPECT_TRUE(run_state_text(s, q.t.ctx.run).startsWith("2 encoding (2 of 3): clip0.mp4, clip1.mp4"))
        << run_state_text(s, q.t.ctx.run).toStdString();
    EXPECT_EQ(q.statuses(), (QStringList{"running", "running", "pending"}));

    // Up to here no encode could end. Now the two held ones go on, and the third starts with `go`
    // already in place.
    q.release();
    q.t.finish(starter);
    EXPECT_EQ(q.statuses(), (QStringList{"done", "done", "done"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QFileInfo(q.dir.filePath(QStringLiteral("out/clip%1.mp4").arg(i))).isFile());
    // Every file's history entry stands whole: its name, then its lines, then a blank line.
    const QStringList history = q.t.view.history();
    // indexOf looks for a list entry equal to "clip0.mp4:" and so on. If two slots mixed their
    // lines, the entry after the name could belong to the other file instead of being its size.
    for (int i = 0; i < 3; ++i) {
        const qsizetype at = history.indexOf(QStringLiteral("clip%1.mp4:").arg(i));
        ASSERT_GE(at, 0) << history.join('\n').toStdString();
        EXPECT_TRUE(history.at(at + 1).startsWith("  Size: ")) << history.join('\n').toStdString();
    }
    // There is one summary for the run, not one for each slot.
    EXPECT_EQ(q.t.view.status().filter("📊 Run finished: 3 done, 0 failed, 0 skipped.").size(), 1);
}

TEST(ParallelQueue, ForceStopWithTwoRunningLeavesNoProcessAndNoPartialFile)
{
    HeldQueue q(2);
    RunStarter starter(q.t.ctx, q.t.queue);
    starter.start_queue_thread();
    ASSERT_TRUE(test::wait_until([&] { return running(q.tool) == 2; }, 20000));
    // release() is not called in this test, so the two encodes cannot end by themselves; finishing
    // the run depends on the kill.
    q.t.ctx.run.force_stopping = true;
    q.t.finish(starter);
    EXPECT_EQ(running(q.tool), 0);
    // Stricter than running(): zombies count here too, so the killed children must also have been
    // reaped.
    EXPECT_TRUE(test::child_processes().isEmpty());
    EXPECT_EQ(QDir(q.dir.filePath("out")).entryList(QDir::Files), QStringList()) << "no partial file is left";
    // The two interrupted files go back to pending, the same state as the third, which had not
    // started.
    EXPECT_EQ(q.statuses(), (QStringList{"pending", "pending", "pending"}));
    for (const QueueItemPtr& item : q.items)
        EXPECT_EQ(q.t.queue.copy_of(item).attempts, 0) << "a stop is no failed attempt";
    // Each kill is told with the file it hit.
    const QStringList kills = q.t.view.status().filter("Force stop! Killing ffmpeg.");
    // Two kills for two running encodes; clip2 had no process to kill. With files side by side the
    // prefix in brackets tells whose line it is.
    EXPECT_EQ(kills.size(), 2);
    for (const QString& line : kills)
        EXPECT_TRUE(line.startsWith("[clip0.mp4] ") || line.startsWith("[clip1.mp4] ")) << line.toStdString();
}

TEST(ParallelQueue, SoftStopLetsBothRunningFilesFinish)
{
    HeldQueue q(2);
    RunStarter starter(q.t.ctx, q.t.queue);
    starter.start_queue_thread();
    ASSERT_TRUE(test::wait_until([&] { return running(q.tool) == 2; }, 20000));
    // The flag has to be set before release(). The other way round, a slot could finish its file
    // and take clip2 before it saw the stop, and the last status would not be pending.
    q.t.ctx.run.stopping = true;
    q.release();
    q.t.finish(starter);
    EXPECT_EQ(q.statuses(), (QStringList{"done", "done", "pending"}));
    // Both slots meet the stop, but it is announced once.
    EXPECT_EQ(q.t.view.status().filter("🛑 Soft stop: will exit after this item.").size(), 1);
}

TEST(ParallelQueue, FilesThatWouldWriteOneOutputRunOneAfterTheOther)
{
    // Zero files, because this test needs two sources whose names differ in the suffix alone. Two
    // slots are given, so running one after the other comes from the shared output and not from a
    // lack of slots.
    HeldQueue q(2, 0);
    // "film.mp4" and "film.mkv" both become "film.mp4" in the destination.
    const QString mp4 = test::make_clip(q.dir.filePath("src"), "film.mp4");
    const QString mkv = q.dir.filePath("src/film.mkv");
    ASSERT_TRUE(QFile::copy(mp4, mkv));
    const QString dest = q.t.ctx.settings.dest_folder.get();
    q.items = {q.t.queue.add_file(mp4, dest), q.t.queue.add_file(mkv, dest)};
    // Called before the start, so the encodes do not wait at all.
    q.release();
    RunStarter starter(q.t.ctx, q.t.queue);
    starter.start_queue_thread();
    q.t.finish(starter);
    EXPECT_EQ(q.statuses(), (QStringList{"done", "done"}));
    // Run side by side, both would find no output and log an encode, giving two lines. One line
    // with two "done" items means the second was settled without encoding.
    EXPECT_EQ(q.t.view.status().filter("🎬 Now encoding:").size(), 1) << "the second finds the first's output";
    EXPECT_EQ(QDir(dest).entryList(QDir::Files), QStringList{"film.mp4"});
}

// With one slot the check of a finished output runs beside the next encode,
// yet the log and the history read as if each file had run on its own.
TEST(ParallelQueue, OneSlotKeepsEveryFilesLinesInItsPlace)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    // This clip is the content of the three sources and also what the script copies as a finished
    // output, so no real encoder runs. The script's loop leaves its last argument, the output
    // path, in $last, and it picks out the junk file by searching the whole argument list.
    const QString clip = test::make_clip(dir.path(), "template.mp4");
    QDir().mkpath(dir.filePath("src"));
    for (const char* name : {"junk.mp4", "good.mp4", "last.mp4"})
        ASSERT_TRUE(QFile::copy(clip, dir.filePath("src/") + name));
    // Writes something that is no video for "junk", a real copy of the clip for the others.
    t.ctx.tools.ffmpeg = test::encode_stand_in(
        dir.path(), "mixed-ffmpeg",
        QStringLiteral(
            "for last; do :; done\ncase \"$*\" in *junk.mp4*) echo junk > \"$last\";; *) cp '%1' \"$last\";; "
            "esac\n")
            .arg(clip));
    t.ctx.settings.dest_folder.set(dir.filePath("out"));
    for (const char* name : {"junk.mp4", "good.mp4", "last.mp4"})
        t.queue.add_file(dir.filePath("src/") + name, t.ctx.settings.dest_folder.get());
    // Called directly instead of through a RunStarter, so it runs on this thread and the log can
    // be read as soon as it returns.
    queue_worker(t.ctx, t.queue);

    const QStringList status = t.view.status();
    // Gives the index of the first line with this start, or -1. The -1 is written as qsizetype
    // because a lambda with a deduced return type needs the same type from both returns.
    const auto at = [&status](const QString& start) {
        for (qsizetype i = 0; i < status.size(); ++i)
            if (status[i].startsWith(start))
                return i;
        return qsizetype(-1);
    };
    const qsizetype warning = at("⚠️ Output not verified");
    ASSERT_GE(warning, 0) << status.join('\n').toStdString();
    EXPECT_TRUE(status[warning].contains("junk.mp4")) << status[warning].toStdString();
    EXPECT_LT(at("🎬 Now encoding: junk.mp4"), warning);
    // The check of junk.mp4 may still be going on when good.mp4 starts, so its warning could
    // arrive late. It still has to stand above the lines of the next file.
    EXPECT_LT(warning, at("🕐 Waiting 0 seconds before encoding good.mp4")) << status.join('\n').toStdString();
    EXPECT_LT(at("🎬 Now encoding: good.mp4"), at("🎬 Now encoding: last.mp4"));
    EXPECT_EQ(status.last(), "🎉 Queue finished.");
    const QStringList history = t.view.history();
    EXPECT_LT(history.indexOf("junk.mp4:"), history.indexOf("good.mp4:"));
    EXPECT_LT(history.indexOf("good.mp4:"), history.indexOf("last.mp4:"));
}

namespace {

// A small file system of its own (tmpfs), where the system lets this test make one.
struct SmallDisk {
    // Makes the mount point first, then tries the mount. Failure is not an error here: `mounted`
    // stays false and the test decides what to do.
    explicit SmallDisk(const QString& path, const QString& size) : path(path)
    {
        QDir().mkpath(path);
        mounted = run_child("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", path}).ok();
    }
    // The unmount must happen before the temporary folder is removed, as a mount point in use
    // cannot be deleted. The test declares the disk after its QTemporaryDir, and reverse
    // destruction gives that order.
    ~SmallDisk()
    {
        if (mounted)
            run_child("umount", {path});
    }
    QString path;
    bool mounted = false;
};

}  // namespace

TEST(ParallelQueue, AFullDiskFailsBothRunningEncodesCleanly)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    SmallDisk disk(dir.filePath("out"), "300k");
    if (!disk.mounted)
        GTEST_SKIP() << "no small file system can be made here (mount needs privileges)";
    QDir().mkpath(dir.filePath("src"));
    const QString first = test::make_clip(dir.filePath("src"), "first.mp4", 10, "640x360");
    const QString second = dir.filePath("src/second.mp4");
    // A copy under another name: the outputs do not clash, so both encodes can run at once and
    // fill the same disk.
    ASSERT_TRUE(QFile::copy(first, second));
    JobSettings& s = t.ctx.settings;
    s.encoder.set("libx264");
    s.preset.set("ultrafast");
    s.quality.set(16);  // outputs far larger than the disk
    s.parallel_jobs.set(2);
    // With no retries the first failure is final, so the status and cause checked below come from
    // the encodes that met the full disk.
    s.max_retries.set(0);
    s.dest_folder.set(disk.path);
    const auto a = t.queue.add_file(first, disk.path);
    const auto b = t.queue.add_file(second, disk.path);
    queue_worker(t.ctx, t.queue);

    for (const auto& item : {a, b}) {
        const QueueItem it = t.queue.copy_of(item);
        EXPECT_EQ(it.status, Outcome::Failed) << it.src_path.toStdString();
        // A missing cause becomes an empty text, which fails the expectation instead of throwing.
        EXPECT_TRUE(it.failure_cause.value_or("").contains("No space left on device"))
            << it.failure_cause.value_or("<none>").toStdString();
    }
    // Hidden files are listed as well, so a partial output under a name with a leading dot would
    // be found.
    EXPECT_EQ(QDir(disk.path).entryList(QDir::Files | QDir::Hidden), QStringList()) << "no partial file is left";
    EXPECT_TRUE(test::child_processes().isEmpty());
    EXPECT_TRUE(t.view.history().filter(":").isEmpty()) << "no history entry for what failed";
}
