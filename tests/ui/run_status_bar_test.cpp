// The status bar while real queue runs go: state, speed, time left, elapsed.
#include "app/my_app.h"
#include "media/child_process.h"
#include "queue/queue_table_model.h"
#include "queue/run_starter.h"
#include "support/scripted_dialogs.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui_helpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include <QTreeView>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// A shown window with its own temporary folder. `dir` comes first among the members and so is
// removed last, after the program and the window that may still use files in it. Output goes to
// "out" inside it, which is not created here.
struct Window {
    Window()
    {
        auto owned = std::make_unique<test::ScriptedDialogs>();
        dialogs = owned.get();
        app = std::make_unique<MyApp>(&window, test::bin_dir(), std::move(owned));
        JobSettings& s = app->context().settings;
        s.encoder.set("libx264");
        s.preset.set("ultrafast");
        s.dest_folder.set(dir.filePath("out"));
        window.show();
    }
    // Ends the program before the window and folder are destroyed.
    ~Window() { app.reset(); }

    // Lets the window work until `done` holds (or a generous limit passes).
    template <class F> bool wait_for(F done, int limit_ms = 90000)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the clock, so one that already holds succeeds even with a
        // limit of 0. A timeout returns false rather than failing, which leaves the caller to
        // assert and print what it saw.
        while (!done()) {
            if (timer.elapsed() > limit_ms)
                return false;
            test::settle(1);
        }
        return true;
    }
    // The starter can be idle before the labels have caught up, so 15 more rounds follow. The
    // comma expression makes the result true after them; on a timeout they are skipped and the
    // result is false.
    bool run_ended()
    {
        return wait_for([this] { return !app->starter().busy(); }) && (test::settle(15), true);
    }
    QString state() const { return window.run_state_label->text(); }
    // A hidden label reads as empty, whatever text it still holds. isVisible() is also false while
    // the window itself is hidden, so this depends on the show() in the constructor.
    QString shown(QLabel* label) const { return label->isVisible() ? label->text() : QString(); }

    QTemporaryDir dir;
    MainWindow window;
    test::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<MyApp> app;
};

}  // namespace

// Follows one run through start, refused second start, pause, resume and force stop. Each part
// needs the first file to be still encoding, so the length of the clip carries the whole test.
TEST(RunStatusBar, ShowsSpeedTimeLeftAndPauseWhileEncodingThenStopped)
{
    Window w;
    AppContext& ctx = w.app->context();
    // Many seconds of encoding at 60 frames per second (tens of seconds of work even on a
    // fast machine, so the stop always comes mid-encode), made in a moment.
    const QString long_clip = w.dir.filePath("long.mp4");
    // One frame a second for 600 seconds is just 600 frames to make. At the 60 frames per second
    // set below, the run has to encode about 36,000.
    ASSERT_TRUE(
        run_child(test::ffmpeg(), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=1:duration=600",
                                   "-c:v", "libx264", "-preset", "ultrafast", long_clip})
            .ok());
    const QString next = test::make_clip(w.dir.path(), "next.mp4");
    ctx.settings.framerate.set("60");
    w.app->queue().add_files({long_clip, next}, ctx.settings.dest_folder.get());
    ctx.view().refresh_queue();
    EXPECT_EQ(w.state(), "Idle");

    QTest::mouseClick(w.window.start_queue_button, Qt::LeftButton);
    // The "Run" part is waited for because the checks after it read speed, time left and elapsed
    // together, with no further waiting.
    ASSERT_TRUE(w.wait_for([&] { return w.shown(w.window.time_left_label).contains("Run"); }))
        << w.state().toStdString() << " " << w.shown(w.window.time_left_label).toStdString();
    EXPECT_EQ(w.state(), "Encoding 1 of 2: long.mp4");
    // Exactly two decimals are required, as in "Speed 3.25×".
    EXPECT_TRUE(QRegularExpression("^Speed \\d+\\.\\d\\d×$").match(w.shown(w.window.speed_label)).hasMatch())
        << w.shown(w.window.speed_label).toStdString();
    // Hours are optional in both parts: "File 1:05 left · Run 1:07 left" matches, and so does
    // "File 1:02:03 left · Run 1:02:10 left".
    EXPECT_TRUE(QRegularExpression("^File \\d+:\\d\\d(:\\d\\d)? left · Run \\d+:\\d\\d(:\\d\\d)? left$")
                    .match(w.shown(w.window.time_left_label))
                    .hasMatch())
        << w.shown(w.window.time_left_label).toStdString();
    EXPECT_TRUE(w.shown(w.window.elapsed_label).startsWith("Elapsed "));

    // A second start is refused, and the status bar says so in the log's words.
    QTest::mouseClick(w.window.start_queue_button, Qt::LeftButton);
    test::settle(15);
    EXPECT_EQ(w.window.statusBar()->currentMessage(), "⚠️ A run is already in progress.");
    // A temporary message can hide ordinary widgets on a QStatusBar, and shown() reads a hidden
    // label as empty, so it is cleared before the labels are looked at again.
    w.window.statusBar()->clearMessage();

    QTest::mouseClick(w.window.pause_button, Qt::LeftButton);
    test::settle(15);
    EXPECT_EQ(w.state(), "Paused — press Resume");
    EXPECT_TRUE(w.window.pause_button->isChecked()) << "pressed in while paused";
    EXPECT_EQ(w.window.pause_button->toolTip(), "Resume the run");
    QAbstractItemModel* rows = w.window.queue_tv->model();
    EXPECT_EQ(rows->data(rows->index(0, QueueTableModel::StatusColumn)).toString(), "running (paused)")
        << "the paused row says so";
    // The same button resumes, so its checked state has to follow the run's state in both
    // directions.
    QTest::mouseClick(w.window.pause_button, Qt::LeftButton);
    test::settle(15);
    EXPECT_TRUE(w.state().startsWith("Encoding 1 of 2")) << w.state().toStdString();
    EXPECT_FALSE(w.window.pause_button->isChecked());

    // Force Stop asks for confirmation, so the answer must be set before the click.
    w.dialogs->yes = true;
    QTest::mouseClick(w.window.force_stop_button, Qt::LeftButton);
    ASSERT_TRUE(w.run_ended());
    // What the force stop left is told on the status bar and in the log.
    EXPECT_EQ(w.state(), "Stopped: 0 done, 0 failed, 0 skipped, 2 pending") << w.state().toStdString();
    EXPECT_TRUE(w.window.status_tab->toPlainText().contains(
        "💥 Run stopped by Force Stop: 0 done, 0 failed, 0 skipped, 2 pending."));
    EXPECT_EQ(w.window.current_file_label->text(), "Stopped.");
    EXPECT_EQ(w.window.progress_percent_label->text(), "0%");
    // Speed and time left mean nothing after the stop and must vanish, while the elapsed time
    // stays.
    EXPECT_TRUE(w.shown(w.window.speed_label).isEmpty());
    EXPECT_TRUE(w.shown(w.window.time_left_label).isEmpty());
    EXPECT_TRUE(w.shown(w.window.elapsed_label).startsWith("Elapsed "));
}

// How a run ends, on the status bar and the per-file line; a failure that the
// user must act on reads as the Status Log's line does.
TEST(RunStatusBar, SaysHowEachRunEnded)
{
    // One way for a run to end, or to be refused, with the texts expected afterwards.
    struct Case {
        const char* name;
        int clips;          // queued before the start
        bool all_done;      // the queued items are done already
        bool start_button;  // ▶ Start instead of "Start Queue"
        QString state;
        QString log_line;      // expected in the Status Log (when set)
        QString current_file;  // the per-file line afterwards (when set)
    };
    // In the refused cases the state is "Failed: " followed by the log line without its leading
    // symbol, so both texts change together.
    const std::vector<Case> cases{
        {"queue finished", 2, false, false, "Finished: 2 done, 0 failed, 0 skipped",
         "📊 Run finished: 2 done, 0 failed, 0 skipped.", "Queue finished."},
        {"start without a source folder",
         0,
         false,
         true,
         "Failed: Source folder is invalid.",
         "❌ Source folder is invalid.",
         {}},
        {"empty queue", 0, false, false, "Failed: Queue is empty.", "⚠️ Queue is empty.", {}},
        {"nothing pending",
         1,
         true,
         false,
         "Failed: Nothing to do (no pending items).",
         "⚠️ Nothing to do (no pending items).",
         {}},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message. A failed ASSERT in the loop leaves the whole
        // test, so the cases after it would not run.
        SCOPED_TRACE(c.name);
        // A new window for each case keeps the log, queue and labels of one from satisfying the
        // checks of the next.
        Window w;
        AppContext& ctx = w.app->context();
        QStringList clips;
        for (int i = 0; i < c.clips; ++i)
            clips << test::make_clip(w.dir.path(), QStringLiteral("c%1.mp4").arg(i));
        // With 0 clips the loop does nothing and the queue stays empty. Otherwise the status is
        // changed through the queue's own update(), not on the item directly.
        for (const QueueItemPtr& item : w.app->queue().add_files(clips, ctx.settings.dest_folder.get()))
            if (c.all_done)
                w.app->queue().update(item, [](QueueItem& it) { it.status = Outcome::Done; });
        ctx.view().refresh_queue();
        QTest::mouseClick(c.start_button ? w.window.start_button : w.window.start_queue_button, Qt::LeftButton);
        ASSERT_TRUE(w.run_ended());
        EXPECT_EQ(w.state(), c.state);
        // The log is split into lines so that a whole line must match; a longer line that merely
        // contains the text does not count.
        EXPECT_TRUE(w.window.status_tab->toPlainText().split('\n').contains(c.log_line))
            << w.window.status_tab->toPlainText().toStdString();
        // An empty expectation means that the case says nothing about the per-file line.
        if (!c.current_file.isEmpty()) {
            EXPECT_EQ(w.window.current_file_label->text(), c.current_file);
        }
    }
}

// Settings a run cannot encode with are refused at Start as the other
// refusals before a run are: the Status Log's line, the failed state, nothing run.
TEST(RunStatusBar, SettingsARunCannotEncodeWithRefuseTheStart)
{
    Window w;
    AppContext& ctx = w.app->context();
    // The clip is a real one, so the refusal can only come from the settings: Opus audio together
    // with avi.
    const QString clip = test::make_clip(w.dir.path(), "a.mp4");
    w.app->queue().add_files({clip}, ctx.settings.dest_folder.get());
    ctx.settings.audio_codec.set("opus");
    ctx.settings.output_format.set("avi");
    ctx.view().refresh_queue();
    QTest::mouseClick(w.window.start_queue_button, Qt::LeftButton);
    ASSERT_TRUE(w.run_ended());
    const QString line =
        "❌ Opus audio cannot be stored in avi files: choose mp4, mkv or webm as the format, or another audio codec.";
    // mid(2) drops the cross and the space after it. The cross is a single UTF-16 unit, so 2 is
    // exact here; a symbol of two units would need 3.
    EXPECT_EQ(w.state(), "Failed: " + line.mid(2));
    EXPECT_TRUE(w.window.status_tab->toPlainText().split('\n').contains(line))
        << w.window.status_tab->toPlainText().toStdString();
    // A refusal leaves the queue as it was, so the item can still run once the settings are
    // changed.
    EXPECT_EQ(w.app->queue().pending().size(), 1u);
    // The output folder is created neither by the fixture nor by a refused start, so its absence
    // shows that no output was begun.
    EXPECT_FALSE(QFileInfo::exists(ctx.settings.dest_folder.get()));
}

// Needs two encodes going at the same moment, so both files are long ones; the short third clip
// only has to wait its turn.
TEST(RunStatusBar, TwoFilesAtOnceShowTheirCountAndEachRowItsProgress)
{
    Window w;
    AppContext& ctx = w.app->context();
    const QString first = w.dir.filePath("first.mp4");
    ASSERT_TRUE(
        run_child(test::ffmpeg(), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=1:duration=600",
                                   "-c:v", "libx264", "-preset", "ultrafast", first})
            .ok());
    const QString second = w.dir.filePath("second.mp4");
    // A copy saves making the clip twice and gives both encodes the same amount of work.
    ASSERT_TRUE(QFile::copy(first, second));
    ctx.settings.framerate.set("60");
    // Set through the spin box instead of the settings, so the link between the two is tested as
    // well.
    w.window.parallel_jobs_spin->setValue(2);
    EXPECT_EQ(ctx.settings.parallel_jobs.get(), 2);
    w.app->queue().add_files({first, second, test::make_clip(w.dir.path(), "third.mp4")},
                             ctx.settings.dest_folder.get());
    ctx.view().refresh_queue();

    QTest::mouseClick(w.window.start_queue_button, Qt::LeftButton);
    QAbstractItemModel* rows = w.window.queue_tv->model();
    // Reads the row afresh on each call, which lets the wait below see the percentages appear.
    const auto status = [rows](int row) {
        return rows->data(rows->index(row, QueueTableModel::StatusColumn)).toString();
    };
    const QRegularExpression running_with_percent("^running \\d+%$");
    // Both rows must show a percentage in the same round; one file running after the other would
    // never satisfy this.
    ASSERT_TRUE(w.wait_for([&] {
        return running_with_percent.match(status(0)).hasMatch() && running_with_percent.match(status(1)).hasMatch() &&
               w.shown(w.window.time_left_label).contains("Run");
    })) << status(0).toStdString()
        << " / " << status(1).toStdString() << " / " << w.state().toStdString();
    EXPECT_EQ(w.state(), "2 encoding (2 of 3): first.mp4, second.mp4");
    // With 2 jobs allowed, the third file must not have started.
    EXPECT_EQ(status(2), "pending");

    w.dialogs->yes = true;
    QTest::mouseClick(w.window.force_stop_button, Qt::LeftButton);
    ASSERT_TRUE(w.run_ended());
    // Both interrupted files return to pending and join the one that never began: 2 + 1 = 3.
    EXPECT_EQ(w.state(), "Stopped: 0 done, 0 failed, 0 skipped, 3 pending") << w.state().toStdString();
    // The stop has to end both encoders; one left running would still be listed as a child of this
    // process.
    EXPECT_TRUE(test::child_processes().isEmpty());
}
