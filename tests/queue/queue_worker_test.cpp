/*
 * Runs the queue and folder workers on small generated clips, in some tests with shell scripts in
 * place of ffmpeg or ffprobe, and checks item states, status lines, history and progress. A test
 * either calls queue_worker itself, which returns when the run ends, or starts a run through
 * RunStarter and waits with t.finish before reading the results. Stop and pause requests are flags
 * in t.ctx.run; tests time them by watching for a line in t.view, often from a second thread.
 * SnapshotProber fills in source details in the background, sharing the context and the queue with
 * the worker.
 */
#include "queue/queue_filling.h"
#include "queue/queue_table_model.h"
#include "queue/queue_worker.h"
#include "queue/run_starter.h"
#include "queue/snapshot_prober.h"
#include "support/queue_test_context.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/stat.h>

using namespace korva;
using test::read_all;
using test::write_file;

namespace {

// Stored status words in queue order, so one comparison checks both the states and which item has
// which.
QStringList statuses(const QueueManager& queue)
{
    QStringList out;
    for (const auto& item : queue.items())
        out << stored_text(queue.copy_of(item).status);
    return out;
}

}  // namespace

TEST(StartControl, PrefillsAnEmptyQueueFromTheSourceInWalkOrder)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    QDir().mkpath(src + "/sub");
    test::make_clip(src, "b.mp4");
    test::make_clip(src, "a.mkv");
    test::make_clip(src + "/sub", "c.mov");
    write_file(src + "/readme.txt", "not a video");
    // The spaces around the path check that the folder setting is trimmed before it is used.
    t.ctx.settings.source_folder.set(" " + src + " ");
    t.ctx.settings.dest_folder.set(dir.filePath("out"));
    RunStarter starter(t.ctx, t.queue);
    starter.start_encoding_thread();
    t.finish(starter);

    const auto items = t.queue.items();
    ASSERT_EQ(items.size(), 3u);
    QStringList order;
    for (const auto& item : items) {
        const QueueItem it = t.queue.copy_of(item);
        order << QDir(src).relativeFilePath(it.src_path);
        EXPECT_EQ(it.dest_folder, dir.filePath("out"));
        // No SnapshotProber exists in this test, so the details stay empty and the worker has to
        // manage without a snapshot.
        EXPECT_TRUE(it.src_info.isEmpty());
        EXPECT_EQ(stored_text(it.status), "done");
    }
    // Files directly in the folder come first, sorted by name, then those of the subfolder;
    // readme.txt is left out. Relative paths keep the temporary folder's name out of the
    // comparison.
    EXPECT_EQ(order, (QStringList{"a.mkv", "b.mp4", "sub/c.mov"}));
    EXPECT_EQ(t.view.added_rows().size(), 3u);
    EXPECT_TRUE(t.view.debug().contains("🧾 Prefilled queue with 3 file(s) from Source."));
    EXPECT_EQ(t.view.status().first(), "🚚 Queue started.");
    // The run's last line tells what became of its files.
    EXPECT_EQ(t.view.status().mid(t.view.status().size() - 2),
              (QStringList{"🎉 Queue finished.", "📊 Run finished: 3 done, 0 failed, 0 skipped."}));
    EXPECT_TRUE(t.view.history().last().startsWith("💾 Total Savings: "));
    EXPECT_EQ(t.view.total_progress().back(), 100.0);

    // Everything done: Start leaves the queue alone and has nothing to run.
    starter.start_encoding_thread();
    t.finish(starter);
    EXPECT_EQ(t.queue.size(), 3);
}

TEST(StartControl, WithoutASourceTheFolderRunReportsIt)
{
    test::QueueTestContext t;
    RunStarter starter(t.ctx, t.queue);
    starter.start_encoding_thread();
    t.finish(starter);
    // With no source there is nothing to prefill, so Start falls through to the folder run, and
    // that run reports the error.
    EXPECT_EQ(t.queue.size(), 0);
    EXPECT_EQ(t.view.status(), QStringList{"❌ Source folder is invalid."});
}

TEST(StartControl, FolderRunOptionsSkipThePrefill)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    test::make_clip(dir.filePath(""), "a.mp4");
    t.ctx.settings.source_folder.set(dir.path());
    t.ctx.settings.dest_folder.set(dir.filePath("out"));
    // With embedded subtitles Start takes the folder run and leaves the queue empty. The
    // encode_worker line and the closing "All done." below tell that run from a queue run.
    t.ctx.settings.subtitle_mode.set("embed");
    RunStarter starter(t.ctx, t.queue);
    starter.start_encoding_thread();
    t.finish(starter);
    EXPECT_EQ(t.queue.size(), 0);
    EXPECT_TRUE(t.view.debug().contains("⏳ encode_worker started"));
    EXPECT_EQ(t.view.status().mid(t.view.status().size() - 2),
              (QStringList{"🎉 All done.", "📊 Run finished: 1 done, 0 failed, 0 skipped."}));
}

TEST(StartQueue, EmptyOrFinishedQueuesSayWhy)
{
    test::QueueTestContext t;
    RunStarter starter(t.ctx, t.queue);
    starter.start_queue_thread();
    t.finish(starter);
    // An empty queue is turned away before a run begins, so no "Queue started." line appears. The
    // finished queue further down does start and then finds nothing pending.
    EXPECT_EQ(t.view.status(), QStringList{"⚠️ Queue is empty."});

    auto item = t.queue.add_file("/v/a.mp4", {});
    t.queue.update(item, [](QueueItem& it) { it.status = Outcome::Done; });
    starter.start_queue_thread();
    t.finish(starter);
    // The view keeps the lines of both starts, so the first warning is still at the front.
    EXPECT_EQ(t.view.status(),
              (QStringList{"⚠️ Queue is empty.", "🚚 Queue started.", "⚠️ Nothing to do (no pending items)."}));
}

TEST(QueueWorker, RetriesAFailingItemThenMarksItFailed)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    write_file(dir.filePath("broken.mp4"), "not really a video");
    auto item = t.queue.add_file(dir.filePath("broken.mp4"), {});
    // Two retries come on top of the first try, which makes the three attempts and the three
    // ffprobe messages expected below.
    t.ctx.settings.max_retries.set(2);
    queue_worker(t.ctx, t.queue);
    const QueueItem it = t.queue.copy_of(item);
    EXPECT_EQ(stored_text(it.status), "failed");
    EXPECT_EQ(it.attempts, 3);
    EXPECT_EQ(it.last_error, "Encode failed");
    // Beside the fixed text, the details keep what ffprobe said.
    ASSERT_TRUE(it.failure_cause);
    EXPECT_TRUE(it.failure_cause->startsWith("ffprobe: ")) << it.failure_cause->toStdString();
    EXPECT_TRUE(it.failure_cause->contains("Invalid data")) << it.failure_cause->toStdString();
    EXPECT_EQ(t.view.status().filter("Could not retrieve ffprobe info").size(), 3);
    EXPECT_EQ(QueueRow::from_item(it).retry, true);
    EXPECT_EQ(t.view.status().last(), "🎉 Queue finished.");
}

TEST(QueueWorker, SkippedItemKeepsTheTotalBelowAHundred)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths << test::make_clip(dir.path(), QStringLiteral("clip%1.mp4").arg(i));
    // The second of four already has the target size, so the same-resolution rule skips it.
    paths.insert(1, test::make_clip(dir.path(), "big.mp4", 0.5, "640x480"));
    t.queue.add_files(paths, dir.filePath("out"));
    t.ctx.settings.skip_if_same_resolution.set(true);
    t.ctx.settings.resolution.set("640x480");
    queue_worker(t.ctx, t.queue);
    EXPECT_EQ(statuses(t.queue), (QStringList{"done", "skipped", "done", "done"}));
    // The skipped item counts in the total but not as completed: 3 of 4 items give 75 percent.
    EXPECT_EQ(t.view.total_progress().back(), 75.0);
    const QStringList h = t.view.history();
    // A run with a skipped file closes its history with the skip summary in place of the savings
    // line.
    EXPECT_TRUE(h.filter("💾 Total Savings").isEmpty());
    ASSERT_GE(h.size(), 3);
    EXPECT_EQ(h.mid(h.size() - 3, 2), (QStringList{"", "⏭ Skipped Files: 1"}));
    EXPECT_TRUE(h.last().startsWith("🚫 Skipped Total Size: "));
}

TEST(QueueWorker, SoftStopFinishesTheCurrentItemOnly)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths << test::make_clip(dir.path(), QStringLiteral("c%1.mp4").arg(i));
    t.queue.add_files(paths, dir.filePath("out"));
    // Press Soft Stop as soon as the second item starts encoding.
    std::thread stopper([&] {
        test::wait_until([&] { return t.view.status().contains("🎬 Now encoding: c1.mp4"); });
        t.ctx.run.stopping = true;
    });
    queue_worker(t.ctx, t.queue);
    stopper.join();
    // c1 had already started and is finished, while c2 is not begun and stays pending for a later
    // run.
    EXPECT_EQ(statuses(t.queue), (QStringList{"done", "done", "pending"}));
    const QStringList s = t.view.status();
    EXPECT_EQ(s.mid(s.size() - 2), (QStringList{"🛑 Soft stop: will exit after this item.", "🎉 Queue finished."}));
    EXPECT_EQ(t.view.history().filter(":").filter("c1.mp4:").size(), 1);
}

TEST(QueueWorker, ForceStopPutsAnItemWithRetriesBackToPending)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "long.mp4", 0.5);
    // The script loops without end, so the run can finish only if the stop kills it. The real
    // ffprobe stays in place, so the item does get as far as encoding.
    t.ctx.tools.ffmpeg = test::write_script(dir.path(), "slow-ffmpeg", "while :; do echo frame; sleep 0.1; done\n");
    auto item = t.queue.add_file(clip, dir.filePath("out"));
    std::thread stopper([&] {
        test::wait_until([&] { return t.view.status().contains("🎬 Now encoding: long.mp4"); });
        t.ctx.run.force_stopping = true;
    });
    queue_worker(t.ctx, t.queue);
    stopper.join();
    const QueueItem it = t.queue.copy_of(item);
    EXPECT_EQ(stored_text(it.status), "pending");
    EXPECT_EQ(it.attempts, 0) << "a stopped attempt is not a failed one";
    EXPECT_FALSE(it.last_error.has_value());
    const QStringList s = t.view.status();
    EXPECT_TRUE(s.contains("💥 Force stop triggered."));
    EXPECT_EQ(s.last(), "🎉 Queue finished.");
}

namespace {

// Runs the queue worker on its own thread, presses Force Stop once `trigger`
// shows in the status log (and `settle_ms` later), and answers how long the
// worker took to end after that.
qint64 force_stop_after(test::QueueTestContext& t, const QString& trigger, int settle_ms = 0)
{
    // Set by the worker thread and polled by this one, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        queue_worker(t.ctx, t.queue);
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    // The loop also ends when the worker finishes early or after 60 seconds, so a trigger that
    // does not appear is reported by the check below instead of hanging the test.
    while (!t.view.status().contains(trigger) && !done && waited.elapsed() < 60000)
        QThread::msleep(5);
    // A check that does not return is needed here: the worker must still be stopped and joined,
    // and destroying a joinable thread would end the process.
    EXPECT_TRUE(t.view.status().contains(trigger)) << t.view.status().join('\n').toStdString();
    QThread::msleep(static_cast<unsigned long>(settle_ms));
    // Started only after the settling time, so that wait does not count towards the stop.
    QElapsedTimer since_stop;
    since_stop.start();
    t.ctx.run.force_stopping = true;
    while (!done && since_stop.elapsed() < 60000)
        QThread::msleep(5);
    const qint64 elapsed = since_stop.elapsed();
    worker.join();
    return elapsed;
}

bool no_running_children()
{
    // Killed tools may take a moment to disappear, so this looks up to 100 times, 20 ms apart, for
    // about two seconds in all.
    for (int i = 0; i < 100; ++i) {
        bool running = false;
        // A process in state Z has already ended and is just waiting to be reaped, so it does not
        // count as running.
        for (const auto& [pid, state] : test::child_processes())
            running = running || state != QLatin1Char('Z');
        if (!running)
            return true;
        QThread::msleep(20);
    }
    return false;
}

}  // namespace

// Whatever the worker is waiting for, Force Stop ends the run within a moment,
// kills the tool it waits on, and the stopped item keeps every retry.
TEST(QueueWorker, ForceStopIsHeardInEveryWait)
{
    struct Case {
        const char* name;
        QString trigger;  // the status line that shows the worker is in that wait
        int settle_ms;    // let the awaited tool get going
        std::function<void(test::QueueTestContext&, const QString& dir, SnapshotProber&)> setup;
        QString also_logged;
    };
    const std::vector<Case> cases{
        {"a probe snapshot still being taken",
         "🚚 Queue started.",
         300,
         [](test::QueueTestContext& t, const QString& dir, SnapshotProber& prober) {
             const QString clip = test::make_clip(dir, "a.mp4");
             // Snapshots come from an ffprobe that takes far longer than the test.
             t.ctx.tools.ffprobe = test::write_script(dir, "slow-ffprobe", "exec sleep 60\n");
             // Adding through the prober starts a snapshot, and the worker waits for that before
             // it touches the item.
             queue_add_files(t.ctx, prober, {clip});
         },
         {}},
        {"the probe of a source that blocks (a named pipe)",
         "🕐 Waiting 0 seconds before encoding blocked.mp4...",
         300,
         [](test::QueueTestContext& t, const QString& dir, SnapshotProber&) {
             const QString fifo = QDir(dir).filePath("blocked.mp4");
             // Nothing opens the pipe for writing, so a probe that opens it for reading blocks.
             // The item goes straight into the queue, without the prober, so that the worker's own
             // probe is the one held up.
             ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
             t.queue.add_file(fifo, QDir(dir).filePath("out"));
         },
         {}},
        {"the delay before a file",
         "🕐 Waiting 60 seconds before encoding a.mp4...",
         0,
         [](test::QueueTestContext& t, const QString& dir, SnapshotProber&) {
             t.queue.add_file(test::make_clip(dir, "a.mp4"), QDir(dir).filePath("out"));
             t.ctx.settings.delay.set(60);
         },
         {}},
        {"a pause before a file",
         "🚚 Queue started.",
         200,
         [](test::QueueTestContext& t, const QString& dir, SnapshotProber&) {
             t.queue.add_file(test::make_clip(dir, "a.mp4"), QDir(dir).filePath("out"));
             // Set before the worker starts, so the run is held at its first file. The settling
             // time lets it get from the start line into that wait.
             t.ctx.run.paused = true;
         },
         {}},
        {"an encode that prints nothing", "🎬 Now encoding: a.mp4", 300,
         [](test::QueueTestContext& t, const QString& dir, SnapshotProber&) {
             t.queue.add_file(test::make_clip(dir, "a.mp4"), QDir(dir).filePath("out"));
             // With exec the shell becomes the sleep itself, so killing the tool leaves no
             // sleeping child behind. As no output arrives, a stop checked only after each line
             // read would go unnoticed.
             t.ctx.tools.ffmpeg = test::write_script(dir, "silent-ffmpeg", "exec sleep 60\n");
         },
         "💥 Force stop! Killing ffmpeg."},
        {"an encode suspended by a pause", "🎬 Now encoding: a.mp4", 300,
         [](test::QueueTestContext& t, const QString& dir, SnapshotProber&) {
             t.queue.add_file(test::make_clip(dir, "a.mp4"), QDir(dir).filePath("out"));
             t.ctx.tools.ffmpeg = test::write_script(dir, "busy-ffmpeg", "while :; do echo frame; sleep 0.05; done\n");
             // Paused as soon as the encode prints its first line.
             t.view.on_debug_line([&run = t.ctx.run](const QString& line) {
                 if (line == QLatin1String("frame"))
                     run.paused = true;
             });
         },
         "💥 Force stop! Killing ffmpeg."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::QueueTestContext t;
        QTemporaryDir dir;
        t.ctx.settings.max_retries.set(0);  // a counted attempt would fail the item for good
        {
            // The prober lives only in this inner block. shutting_down has to be set before the
            // block closes, or cleaning up could wait for the 60-second ffprobe, and it comes
            // after the timing so that it cannot be what ended the worker.
            SnapshotProber prober(t.ctx, t.queue, 1);
            c.setup(t, dir.path(), prober);
            const qint64 elapsed = force_stop_after(t, c.trigger, c.settle_ms);
            // The waits set up above last 60 seconds or have no end of their own, so ending within
            // three seconds shows that the stop was heard inside the wait.
            EXPECT_LT(elapsed, 3000) << "Force Stop was heard only after " << elapsed << " ms";
            t.ctx.run.shutting_down = true;  // ends the slow snapshot probe too
        }
        t.ctx.run.paused = false;
        const auto items = t.queue.items();
        ASSERT_EQ(items.size(), 1u);
        const QueueItem it = t.queue.copy_of(items.front());
        EXPECT_EQ(stored_text(it.status), "pending");
        EXPECT_EQ(it.attempts, 0);
        EXPECT_FALSE(it.last_error.has_value());
        const QStringList s = t.view.status();
        EXPECT_TRUE(s.contains("💥 Force stop triggered.")) << s.join('\n').toStdString();
        // Only the cases that had reached an encode name a further line, about ffmpeg being
        // killed.
        if (!c.also_logged.isEmpty()) {
            EXPECT_TRUE(s.contains(c.also_logged)) << s.join('\n').toStdString();
        }
        EXPECT_FALSE(s.join('\n').contains("Could not retrieve ffprobe info")) << "a stopped probe is no failure";
        EXPECT_EQ(s.last(), "🎉 Queue finished.");
        EXPECT_TRUE(no_running_children()) << "every tool of the run has been killed";
    }
}

TEST(QueueWorker, SoftStopWhileWaitingForASnapshotStartsNothing)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "a.mp4");
    t.ctx.tools.ffprobe = test::write_script(dir.path(), "slow-ffprobe", "exec sleep 60\n");
    SnapshotProber prober(t.ctx, t.queue, 1);
    const auto added = queue_add_files(t.ctx, prober, {clip});
    std::thread worker([&] { queue_worker(t.ctx, t.queue); });
    while (!t.view.status().contains("🚚 Queue started."))
        QThread::msleep(5);
    // The start line comes before the wait for the snapshot, so this gives the worker time to get
    // there.
    QThread::msleep(200);
    QElapsedTimer since_stop;
    since_stop.start();
    t.ctx.run.stopping = true;
    worker.join();
    EXPECT_LT(since_stop.elapsed(), 3000);
    // Set only after the worker has ended, so the short time measured above is owed to the soft
    // stop alone. It then releases the prober from the slow ffprobe.
    t.ctx.run.shutting_down = true;
    const QueueItem it = t.queue.copy_of(added.front());
    EXPECT_EQ(stored_text(it.status), "pending");
    EXPECT_EQ(it.attempts, 0);
    const QStringList s = t.view.status();
    EXPECT_EQ(s.mid(s.size() - 2), (QStringList{"🛑 Soft stop: will exit after this item.", "🎉 Queue finished."}));
    EXPECT_TRUE(s.filter("Now encoding").isEmpty());
}

TEST(QueueWorker, WaitsForProbeSnapshotsAndCountsLateItems)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    const QString a = test::make_clip(dir.path(), "a.mp4");
    const QString b = test::make_clip(dir.path(), "b.mp4");
    SnapshotProber prober(t.ctx, t.queue, 2);
    // notes.txt is not a video and is dropped, which leaves two items.
    const auto added = queue_add_files(t.ctx, prober, {a, dir.filePath("notes.txt"), b});
    ASSERT_EQ(added.size(), 2u);
    RunStarter starter(t.ctx, t.queue);
    // Started straight after adding, when snapshots may still be in progress. The worker has to
    // wait for them, which the filled src_info below confirms.
    starter.start_queue_thread();
    t.finish(starter);
    for (const auto& item : added) {
        const QueueItem it = t.queue.copy_of(item);
        EXPECT_EQ(stored_text(it.status), "done");
        EXPECT_EQ(it.src_info.value("res"), "64x64");  // probed before it was started
        EXPECT_EQ(it.plan_info.value("encoder"), "libx264");
    }
    EXPECT_EQ(t.view.total_progress().back(), 100.0);
    // The run's size total has to cover both sources, each counted once.
    EXPECT_EQ(t.ctx.run.original_size_total, QFileInfo(a).size() + QFileInfo(b).size());
}

TEST(QueueFilling, AddFolderUsesTheSkipWordsAndAddFilesDoesNot)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    for (const char* f : {"x/keep.MP4", "x/sample_clip.mp4", "x/converted/old.mp4", "x/notes.txt"})
        write_file(dir.filePath(f), "x");
    SnapshotProber prober(t.ctx, t.queue);
    // Only keep.MP4 is left: the upper-case extension is accepted, "sample" and "converted" are
    // skip words, and notes.txt is no video. The test sets no skip words, so it relies on the
    // default settings.
    EXPECT_EQ(queue_add_folder(t.ctx, prober, dir.filePath("x")).size(), 1u);
    EXPECT_EQ(t.view.status().last(), "➕ Added 1 file(s) from folder.");
    // Files picked by hand get past the skip words, so the sample and the converted file are both
    // added, but the video check still drops notes.txt.
    EXPECT_EQ(queue_add_files(t.ctx, prober,
                              {dir.filePath("x/sample_clip.mp4"), dir.filePath("x/converted/old.mp4"),
                               dir.filePath("x/notes.txt")})
                  .size(),
              2u);
    // Probing goes on in the background, so src_info may be read only once the prober is idle.
    prober.wait_idle();
    for (const auto& item : t.queue.items())
        EXPECT_EQ(t.queue.copy_of(item).src_info.value("codec"), "?");  // unprobeable, still queued
}

TEST(RunStarter, RefusesASecondRunWhileOneIsActive)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    t.queue.add_file(test::make_clip(dir.path(), "a.mp4"), dir.filePath("out"));
    // The delay keeps the first run busy long enough for the next two starts to meet it.
    t.ctx.settings.delay.set(1);
    RunStarter starter(t.ctx, t.queue);
    starter.start_queue_thread();
    starter.start_queue_thread();
    starter.start_encoding_thread();
    t.finish(starter);
    // One refusal from each kind of start: the queue run and the folder run share the same guard.
    EXPECT_EQ(t.view.status().filter("⚠️ A run is already in progress.").size(), 2);
    EXPECT_EQ(t.view.status().filter("🚚 Queue started.").size(), 1);
}

// A pause left on (a force stop that came while paused) holds the next run at
// its first file, as a pause does, and says so where the user looks.
TEST(RunStarter, ARunStartedWhilePausedSaysHowToGoOn)
{
    test::QueueTestContext t;
    QTemporaryDir dir;
    t.queue.add_file(test::make_clip(dir.path(), "a.mp4"), dir.filePath("out"));
    t.ctx.run.paused = true;
    RunStarter starter(t.ctx, t.queue);
    starter.start_queue_thread();
    // Read without waiting, so the start call itself has to log this line before it returns.
    EXPECT_EQ(t.view.status().value(0), "⏸️ Paused — press Resume to start.");
    EXPECT_EQ(run_state_text(t.ctx.monitor.snapshot(), t.ctx.run), "Paused — press Resume");
    // The wait is expected to time out: after half a second the run must still be active.
    EXPECT_FALSE(test::wait_until([&] { return !starter.busy(); }, 500)) << "held at its first file";
    // The pause has to be lifted before finish, which waits for a run that would otherwise stay
    // held.
    t.ctx.run.paused = false;
    t.finish(starter);
    EXPECT_TRUE(t.view.status().contains("📊 Run finished: 1 done, 0 failed, 0 skipped."));
}
