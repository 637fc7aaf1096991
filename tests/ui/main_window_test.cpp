/*
 * Builds the main window with the application behind it and checks what it shows at start-up, what
 * happens when the icon, the version file or ffprobe is absent, and how calls from worker threads
 * reach the widgets. Each test declares the window before the app, so the app is destroyed first.
 * Calls on the run view take effect through the event loop of the window's thread, so the tests
 * run that loop, with settle or while a worker is busy, before they read the widgets.
 */
#include "app/my_app.h"
#include "core/dialogs.h"
#include "core/system_name.h"
#include "queue/queue_table_model.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/qt_run_view.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// Separators become "---", so one list comparison covers the entries, their order and their
// grouping.
QStringList menu_texts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return texts;
}

QStringList tab_titles(QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

// Runs the event loop for at least 200 ms (5 rounds of 40 ms), so calls queued by other threads,
// and calls those queue in turn, are carried out before a test reads the widgets.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(40);
        QApplication::processEvents();
    }
}

}  // namespace

TEST(MainWindow, StartsWithEveryElementInItsInitialState)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    window.show();
    EXPECT_EQ(window.windowTitle(), "KORVA Batch Video Encoder");

    QMenu* menu = window.menuBar()->actions().value(0)->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Menu");
    // The update entry and the available version are taken from the context, so the list holds
    // with and without a network. The current version is fixed by what lies in test::bin_dir().
    EXPECT_EQ(menu_texts(menu), (QStringList{"Themes", "---", "Help", "---", "About", "---", "Donate ❤️", "---",
                                             app.context().offline ? "Update App (offline)" : "Update App", "---",
                                             "Current Version 1.1.6",
                                             "Available Version " + app.context().latest_version, "---", "Exit"}));
    EXPECT_FALSE(window.current_version_action->isEnabled());
    EXPECT_FALSE(window.available_version_action->isEnabled());
    EXPECT_EQ(menu_texts(window.themes_menu),
              (QStringList{"Dark Theme", "Light Theme", "Custom Theme", "---", "Edit Custom Theme..."}));

    EXPECT_EQ(tab_titles(window.codec_tabs), (QStringList{"Video", "Upscaling", "Audio", "Subtitles", "Clip / Trim"}));
    EXPECT_EQ(window.codec_tabs->currentIndex(), 0);
    EXPECT_EQ(tab_titles(window.option_tabs), (QStringList{"Delay", "Append Options", "Skip Rules", "Cleanup"}));
    EXPECT_EQ(tab_titles(window.tab_control), (QStringList{"Queue", "Status Log", "Debug Log", "History", "Progress"}));
    EXPECT_EQ(window.tab_control->currentIndex(), 0);

    EXPECT_EQ(window.current_file_label->text(), "No file encoding yet.");
    EXPECT_EQ(window.progress->value(), 0);
    EXPECT_EQ(window.progress->maximum(), 100);
    EXPECT_EQ(window.progress_percent_label->text(), "0%");
    EXPECT_EQ(window.total_progress_percent_label->text(), "0%");
    EXPECT_EQ(window.history_tab->toPlainText(), "📋 History will show once the first conversion has started.\n");
    EXPECT_EQ(window.stats_tab->toPlainText(),
              "📋 Progress will appear here once the first video has been converted.\n");
    // The status log starts with nothing but the encoder check's warnings, if any.
    settle();
    // An empty log yields no parts and passes; any other text must be the encoder warning on every
    // line.
    for (const QString& line : window.status_tab->toPlainText().split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.contains("encoders not detected")) << line.toStdString();
    for (QPlainTextEdit* pane : {window.status_tab, window.debug_tab, window.history_tab, window.stats_tab})
        EXPECT_FALSE(pane->isReadOnly());

    const QStringList headings{"File", "Folder", "Status", "Attempts", "Dest Folder", "Output Path"};
    // The order of the headings is the column order; column 3, "Attempts", is read by number in
    // the last test.
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(window.queue_tv->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
        EXPECT_FALSE(window.queue_tv->header()->isSectionHidden(c));
    }
    // "File" takes the room the other columns leave.
    EXPECT_EQ(window.queue_tv->header()->sectionResizeMode(0), QHeaderView::Stretch);
    // With uniform heights the view need not measure every row, which matters for a long queue.
    EXPECT_TRUE(window.queue_tv->uniformRowHeights());

    // isVisible() is true only when every parent is visible too, so the Queue page must be the
    // current one before its buttons are checked.
    window.tab_control->setCurrentIndex(0);
    settle();
    for (QPushButton* b :
         {window.add_files_button, window.add_folder_button, window.remove_button, window.move_up_button,
          window.move_down_button, window.set_dest_button, window.retry_failed_button, window.start_queue_button,
          window.clear_queue_button, window.sync_plan_button}) {
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    }
    EXPECT_TRUE(window.max_retries_spin->isVisible());
    EXPECT_EQ(window.max_retries_spin->minimum(), 0);
    EXPECT_EQ(window.max_retries_spin->maximum(), 10);
    EXPECT_EQ(window.max_retries_spin->value(), 2);

    // The spin box writes the setting; the setting shows in the spin box.
    window.max_retries_spin->setValue(5);
    // Nothing is processed between the write and the read, in either direction, so box and setting
    // must follow each other at once. The values 5 and 1 differ from the starting 2, so neither
    // check can pass by chance.
    EXPECT_EQ(app.context().settings.max_retries.get(), 5);
    app.context().settings.max_retries.set(1);
    EXPECT_EQ(window.max_retries_spin->value(), 1);

    // Chosen paths show beside their choosers.
    app.context().settings.source_folder.set("/videos/in");
    EXPECT_EQ(window.source_path_label->text(), "/videos/in");
}

TEST(MainWindow, ShowsUnknownVersionAndNotesTheMissingIcon)
{
    QTemporaryDir dir;
    // The folder holds nothing but a link to ffprobe: enough to start, while the version file and
    // the icon are absent.
    ASSERT_TRUE(QFile::link(test::ffprobe(), dir.filePath("ffprobe")));
    // The capture must begin before the app is built, since the notes are printed during
    // construction.
    testing::internal::CaptureStdout();
    MainWindow window;
    MyApp app(&window, dir.path());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(app.context().version, "Unknown");
    EXPECT_EQ(window.current_version_action->text(), "Current Version Unknown");
    EXPECT_NE(out.find("icon.png not found for non-Windows icon."), std::string::npos);
    // The version note came before the window existed: standard output only.
    EXPECT_NE(out.find("current_version.txt"), std::string::npos);
    // Gives a queued log line time to arrive, so that its absence from the debug pane means
    // something.
    settle();
    EXPECT_FALSE(window.debug_tab->toPlainText().contains("current_version.txt"));
}

TEST(MainWindow, RefusesToStartWithoutFfprobe)
{
    QTemporaryDir dir;
    MainWindow window;
    try {
        MyApp app(&window, dir.path());
        // Reached only if the constructor returns. An exception of another type is not caught
        // below and fails the test as well.
        FAIL() << "started without ffprobe";
    } catch (const StartupError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "ffprobe not found or not executable: " + dir.filePath("ffprobe"));
    }
}

TEST(QtRunView, CarriesOutWorkerCallsOnTheWindowThreadInOrder)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    AppContext& ctx = app.context();
    // The thread borrows ctx by reference. That holds because the test does not go on until the
    // thread has finished.
    QThread* worker = QThread::create([&ctx] {
        for (int i = 0; i < 3000; ++i) {
            ctx.log(QStringLiteral("status %1").arg(i));
            ctx.view().set_progress(i / 30.0, QStringLiteral("%1%").arg(i / 30.0, 0, 'f', 1));
        }
        ctx.view().append_history("done");
        ctx.view().set_current_file("🎬 Encoding: a.mp4");
    });
    worker->start();
    // The window's thread has to keep processing events here, because it is the one that carries
    // out the worker's calls. Calls still queued when the worker ends are handled by the settle
    // after the loop.
    while (!worker->isFinished())
        QApplication::processEvents();
    delete worker;
    settle();
    const QStringList lines = window.status_tab->toPlainText().split('\n');
    // Splitting 3000 lines that each end in a line break gives 3001 parts, the last one empty. The
    // count is asserted first because the loop indexes the list.
    ASSERT_EQ(lines.size(), 3001);  // every line ends with one line break
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(lines[i], QStringLiteral("status %1").arg(i));
    // The last step is 2999 / 30 = 99.97. The bar holds whole numbers and must round it to 100,
    // where cutting it off would leave 99; the label rounds to one decimal, "100.0%".
    EXPECT_EQ(window.progress->value(), 100);
    EXPECT_EQ(window.progress_percent_label->text(), "100.0%");
    EXPECT_TRUE(window.history_tab->toPlainText().endsWith("started.\ndone\n"));
    EXPECT_EQ(window.current_file_label->text(), "🎬 Encoding: a.mp4");
}

TEST(QtRunView, MovingTheBarAloneKeepsItsLabel)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    app.context().view().set_progress(42.5, "42.5%");
    // The first call sets bar and label together; this one must reset the bar and leave the text
    // standing.
    app.context().view().set_progress_bar(0);
    settle();
    EXPECT_EQ(window.progress->value(), 0);
    EXPECT_EQ(window.progress_percent_label->text(), "42.5%");
}

TEST(QtRunView, DebugPaneKeepsOnlyTheNewestLines)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    // QPlainTextEdit drops its oldest blocks beyond this count. The limit itself is checked, which
    // spares writing that many lines.
    EXPECT_EQ(window.debug_tab->maximumBlockCount(), 100000);
}

TEST(QtRunView, WorkerWaitsForTheAnswerToAQuestion)
{
    // Answers yes at once and records each title and the thread of the question. The fields need
    // no lock: they are written on the window's thread and read there after the worker has
    // finished.
    class AnsweringDialogs : public Dialogs {
    public:
        QString choose_folder(const QString&) override { return {}; }
        QStringList choose_files(const QString&, const QString&) override { return {}; }
        QString choose_file(const QString&, const QString&) override { return {}; }
        void message(MessageKind, const QString& title, const QString&) override { shown << title; }
        bool ask_yes_no(const QString& title, const QString&) override
        {
            shown << title;
            on_thread = QThread::currentThread();
            return true;
        }
        std::optional<QString> choose_color(const QString&, const QString&) override { return {}; }
        QStringList shown;
        QThread* on_thread = nullptr;
    } dialogs;

    MainWindow window;
    MyApp app(&window, test::bin_dir());
    // A second view on the same window, so that the questions go to the recording dialogs and not
    // to the app's own.
    QtRunView view(&window, &dialogs, &app.queue(), app.queue_model());
    // Written by the worker and read by this thread. It starts as false, so a true can come only
    // from the dialog.
    std::atomic<bool> answer{false};
    QThread* worker = QThread::create([&] {
        view.show_message(MessageKind::Warning, "First", "text");
        answer = view.ask_yes_no("Second", "sure?");
    });
    worker->start();
    // ask_yes_no holds the worker until this thread has answered. Waiting for the worker without
    // processing events would leave both threads waiting for each other.
    while (!worker->isFinished())
        QApplication::processEvents();
    delete worker;
    EXPECT_TRUE(answer);
    EXPECT_EQ(dialogs.shown, (QStringList{"First", "Second"}));
    EXPECT_EQ(dialogs.on_thread, QThread::currentThread());

    // After shut-down a worker's question is answered "no" at once.
    view.shut_down();
    EXPECT_FALSE(view.ask_yes_no("Third", "?"));
    // answer is still true from the first worker, so the false checked at the end was written by
    // this one.
    QThread* late = QThread::create([&] { answer = view.ask_yes_no("Late", "?"); });
    late->start();
    // No events are processed during this wait: a question still handed to this thread would run
    // into the 5000 ms limit.
    EXPECT_TRUE(late->wait(5000));
    delete late;
    EXPECT_FALSE(answer);
}

TEST(QtRunView, RefreshesQueueRowsFromTheQueue)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    AppContext& ctx = app.context();
    auto item = app.queue().add_file("/videos/a.mp4", {});
    ctx.view().refresh_queue();
    settle();
    // The model shows the queue as of the last refresh, so the added file appears as a row only
    // after refresh_queue.
    ASSERT_EQ(app.queue_model()->rowCount(), 1);
    app.queue().update(item, [](QueueItem& it) {
        it.status = Outcome::Running;
        it.attempts = 1;
    });
    // Only the row with this id is brought up to date. The changes are then read twice, from the
    // queue model and through the model the table shows.
    ctx.view().refresh_queue_row(item->id);
    settle();
    EXPECT_EQ(app.queue_model()->row_data(0).status, "running");
    EXPECT_EQ(window.queue_tv->model()->data(window.queue_tv->model()->index(0, 3)).toInt(), 1);
}
