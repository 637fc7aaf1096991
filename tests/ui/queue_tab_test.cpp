/*
 * Drives the queue tab as a user would, with clicks, selections and drops on a real main window,
 * and reads the results back from the table model, the log panes and the dialogs' records.
 * Scripted dialogs stand in for choosers and questions: a test loads the replies before the click
 * that needs them, then looks at what was asked or shown. The view catches up through the event
 * loop, so most checks follow a settle(). Items put straight into the queue also need
 * refresh_queue() before the table is read. The last test opens the details window by itself.
 */
#include "app/my_app.h"
#include "queue/queue_table_model.h"
#include "queue/run_starter.h"
#include "queue/snapshot_prober.h"
#include "support/scripted_dialogs.h"
#include "support/test_support.h"
#include "ui/details_window.h"
#include "ui/main_window.h"
#include "ui/queue_tab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// Holds a shown main window and the program driving it, set to a fast software encoder. `dialogs`
// is only borrowed: ownership moves into MyApp, so the pointer is taken before the move.
struct Window {
    Window()
    {
        auto owned = std::make_unique<test::ScriptedDialogs>();
        dialogs = owned.get();
        app = std::make_unique<MyApp>(&window, test::bin_dir(), std::move(owned));
        app->context().settings.encoder.set("libx264");
        app->context().settings.preset.set("ultrafast");
        window.show();
    }
    // Ends the program explicitly while the window and its widgets are still alive.
    ~Window() { app.reset(); }

    // Lets timers and queued signals run for about 40 ms a round, so the default is roughly 200
    // ms. It waits for no particular condition; long work needs a loop around it, as in the
    // encoding test.
    void settle(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) {
            QTest::qWait(40);
            QApplication::processEvents();
        }
    }
    // Gives one column's display text from top to bottom, so a comparison checks row order and row
    // count together. The tests read 0 as the name, 2 the status, 3 the attempts, 4 the
    // destination and 5 the output.
    QStringList column(int col)
    {
        QStringList out;
        auto* model = window.queue_tv->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->data(model->index(r, col)).toString();
        return out;
    }
    // Replaces the selection. Each select() adds to what is there, so the clear must come first,
    // and the Rows flag widens the one index to its full row.
    void select_rows(const QList<int>& rows)
    {
        window.queue_tv->clearSelection();
        for (int r : rows)
            window.queue_tv->selectionModel()->select(window.queue_tv->model()->index(r, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Empty parts are dropped, so an untouched log gives an empty list instead of one empty
    // string.
    QStringList status_lines() { return window.status_tab->toPlainText().split('\n', Qt::SkipEmptyParts); }

    MainWindow window;
    test::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<MyApp> app;
};

// Makes a one-byte file, enough where only the name matters. The ASSERT returns from this helper
// alone, which must therefore be void; the calling test goes on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

}  // namespace

TEST(QueueTab, AddFilesTakesVideosOnlyAndShowsRowsAtOnce)
{
    Window w;
    QTemporaryDir dir;
    for (const char* name : {"a.MP4", "notes.txt", "b.mkv"})
        touch(dir.filePath(name));
    // One entry answers one chooser. The second click finds no entry left, which stands for a
    // cancelled dialog.
    w.dialogs->file_lists.push_back({dir.filePath("a.MP4"), dir.filePath("notes.txt"), dir.filePath("b.mkv")});
    // The spaces around the folder are deliberate: the destination column must show it trimmed.
    w.app->context().settings.dest_folder.set(" /out ");
    QTest::mouseClick(w.window.add_files_button, Qt::LeftButton);
    w.settle();
    EXPECT_EQ(w.dialogs->asked, QStringList{"Select videos"});
    EXPECT_EQ(w.column(0), (QStringList{"a.MP4", "b.mkv"}));
    EXPECT_EQ(w.column(2), (QStringList{"pending", "pending"}));
    EXPECT_EQ(w.column(4), (QStringList{"/out", "/out"}));
    // The text file is left out without a word in the log.
    EXPECT_TRUE(w.status_lines().isEmpty());
    // `dir` is declared after `w` and so is removed first; the prober must be finished with the
    // files by then.
    w.app->queue_tab().prober().wait_idle();

    // Cancelling adds nothing.
    QTest::mouseClick(w.window.add_files_button, Qt::LeftButton);
    w.settle();
    EXPECT_EQ(w.column(0).size(), 2);
}

// One long sequence on a single window: each step starts from the order, selection and log lines
// the previous one left, so a step cannot be moved or dropped without changing the expectations
// after it.
TEST(QueueTab, MoveRemoveDestAndSyncActOnTheSelection)
{
    Window w;
    AppContext& ctx = w.app->context();
    for (const char* name : {"1.mp4", "2.mp4", "3.mp4", "4.mp4"})
        w.app->queue().add_file(QStringLiteral("/v/") + name, {});
    // The items went straight into the queue, so the table has to be told to show them.
    ctx.view().refresh_queue();
    w.settle();

    w.select_rows({1, 2});
    QTest::mouseClick(w.window.move_up_button, Qt::LeftButton);
    w.settle();
    EXPECT_EQ(w.column(0), (QStringList{"2.mp4", "3.mp4", "1.mp4", "4.mp4"}));
    // The moved items stay selected, so each further click moves them on.
    const QSet<qint64> moved = w.app->queue_tab().selected_ids();
    // Selection is compared by item id, not by row, since the rows change with every move.
    EXPECT_EQ(moved, (QSet<qint64>{w.app->queue().items()[0]->id, w.app->queue().items()[1]->id}));
    QTest::mouseClick(w.window.move_down_button, Qt::LeftButton);
    w.settle();
    EXPECT_EQ(w.column(0), (QStringList{"1.mp4", "2.mp4", "3.mp4", "4.mp4"}));
    QTest::mouseClick(w.window.move_down_button, Qt::LeftButton);
    w.settle();
    // The pair moves as a block: 2 and 3 pass 4, so 1, 2, 3, 4 becomes 1, 4, 2, 3.
    EXPECT_EQ(w.column(0), (QStringList{"1.mp4", "4.mp4", "2.mp4", "3.mp4"}));
    EXPECT_EQ(w.app->queue_tab().selected_ids(), moved);
    // Two clicks with no settle between them: 1, 4, 2, 3 goes to 1, 2, 3, 4 and then 2, 3, 1, 4.
    // The second click must already see the first one's result.
    QTest::mouseClick(w.window.move_up_button, Qt::LeftButton);
    QTest::mouseClick(w.window.move_up_button, Qt::LeftButton);
    w.settle();
    EXPECT_EQ(w.column(0), (QStringList{"2.mp4", "3.mp4", "1.mp4", "4.mp4"}));
    w.window.queue_tv->clearSelection();

    // Nothing selected: Set Dest says so and opens no chooser; Sync counts 0.
    QTest::mouseClick(w.window.set_dest_button, Qt::LeftButton);
    QTest::mouseClick(w.window.sync_plan_button, Qt::LeftButton);
    w.settle();
    EXPECT_TRUE(w.dialogs->asked.isEmpty());
    EXPECT_EQ(w.status_lines(), (QStringList{"⚠️ Select item(s) first.", "🔄 Plan synced to 0 item(s)."}));

    // Rows 0 and 3 are 2.mp4 and 4.mp4; the gap shows that the rows between them are left alone.
    w.select_rows({0, 3});
    w.dialogs->folders.push_back("/new/dest");
    QTest::mouseClick(w.window.set_dest_button, Qt::LeftButton);
    QTest::mouseClick(w.window.sync_plan_button, Qt::LeftButton);
    w.settle();
    EXPECT_EQ(w.dialogs->asked, QStringList{"Choose destination folder for selected"});
    EXPECT_EQ(w.column(4), (QStringList{"/new/dest", "", "", "/new/dest"}));
    EXPECT_EQ(w.status_lines().mid(2),
              (QStringList{"📁 Updated destination for 2 item(s).", "🔄 Plan synced to 2 item(s)."}));

    // Removing the first row leaves the others' stripes as they were.
    w.select_rows({0});
    QTest::mouseClick(w.window.remove_button, Qt::LeftButton);
    w.settle();
    EXPECT_EQ(w.column(0), (QStringList{"3.mp4", "1.mp4", "4.mp4"}));
    auto* model = w.window.queue_tv->model();
    // 3.mp4 slid from row 1 to row 0 and still carries "oddrow", so the tag cannot be worked out
    // from the current row.
    EXPECT_EQ(model->data(model->index(0, 0), QueueTableModel::TagsRole).toStringList(), QStringList{"oddrow"});
    EXPECT_EQ(w.app->queue().size(), 3);

    w.dialogs->yes = true;  // Clear Queue asks first
    QTest::mouseClick(w.window.clear_queue_button, Qt::LeftButton);
    QTest::mouseClick(w.window.retry_failed_button, Qt::LeftButton);
    w.settle();
    EXPECT_EQ(model->rowCount(), 0);
    // Four lines came before, which also shows that removing a row logged nothing. Retry logs its
    // line even on an empty queue.
    EXPECT_EQ(w.status_lines().mid(4), (QStringList{"🧼 Queue cleared.", "🔁 Failed items marked as pending."}));
}

TEST(QueueTab, DoubleClickShowsTheItemsDetails)
{
    Window w;
    AppContext& ctx = w.app->context();
    w.app->queue().add_file("/v/holiday.mp4", {});
    ctx.view().refresh_queue();
    w.settle();
    w.select_rows({0});
    // Calls the handler directly; it takes the item from the selection made just above.
    w.app->queue_tab().on_queue_select();
    ASSERT_EQ(w.dialogs->shown.size(), 1);
    EXPECT_EQ(w.dialogs->shown[0].title, "Details – holiday.mp4");
    EXPECT_TRUE(w.dialogs->shown[0].text.startsWith("Status:\n  status     = pending"));
    w.settle();
    EXPECT_TRUE(w.window.debug_tab->toPlainText().contains("[QueuePopup] OS=Linux base_id="));
}

TEST(QueueTab, DroppedFilesAndFoldersAreAdded)
{
    Window w;
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("folder/sub"));
    touch(dir.filePath("one.mp4"));
    touch(dir.filePath("folder/two.mkv"));
    touch(dir.filePath("folder/sub/three.webm"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir.filePath("one.mp4")), QUrl::fromLocalFile(dir.filePath("folder"))});
    // An item view receives drag and drop through its viewport, so the events are sent there. They
    // only point to `mime`, which has to outlive both.
    QWidget* viewport = w.window.queue_tv->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    w.settle();
    // The order follows the drop: the single file, then the folder's own file, then the one in its
    // subfolder. The log line counts just the 2 found through the folder.
    EXPECT_EQ(w.column(0), (QStringList{"one.mp4", "two.mkv", "three.webm"}));
    EXPECT_TRUE(w.status_lines().contains("➕ Added 2 file(s) from folder."));
    w.app->queue_tab().prober().wait_idle();
}

TEST(QueueTab, StartQueueEncodesAndShowsTheOutcome)
{
    Window w;
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "clip.mp4");
    w.dialogs->file_lists.push_back({clip});
    w.app->context().settings.dest_folder.set(dir.filePath("out"));
    QTest::mouseClick(w.window.add_files_button, Qt::LeftButton);
    QTest::mouseClick(w.window.start_queue_button, Qt::LeftButton);
    QElapsedTimer timer;
    timer.start();
    // Gives up after a minute without failing here; an unfinished run is caught by the status
    // check below.
    while (w.app->starter().busy() && timer.elapsed() < 60000)
        w.settle(1);
    // The run can stop being busy before its last updates reach the table and the log.
    w.settle();
    EXPECT_EQ(w.column(2), QStringList{"done"});
    EXPECT_EQ(w.column(3), QStringList{"1"});
    EXPECT_EQ(w.column(5), QStringList{dir.filePath("out/clip.mp4")});
    EXPECT_EQ(w.status_lines().mid(w.status_lines().size() - 2),
              (QStringList{"🎉 Queue finished.", "📊 Run finished: 1 done, 0 failed, 0 skipped."}));
    EXPECT_TRUE(w.window.history_tab->toPlainText().contains("clip.mp4:\n  Size: "));
}

TEST(DetailsWindow, IsALargeModalReadOnlyWindow)
{
    QWidget owner;
    owner.show();
    // The call returns while the window is open, so being modal must not mean blocking the caller.
    QWidget* window = open_details_window(&owner, "Details – a.mp4", "Status:\n  status     = done");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Details – a.mp4");
    EXPECT_EQ(window->size(), QSize(900, 600));
    EXPECT_TRUE(window->isModal());
    auto* pane = window->findChild<QPlainTextEdit*>();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isReadOnly());
    EXPECT_EQ(pane->toPlainText(), "Status:\n  status     = done");
    window->close();
}
