// What cannot be undone asks first, and a setting changes only when the user
// means to change it: the wheel passing over a control leaves it alone.
#include "app/my_app.h"
#include "queue/queue_table_model.h"
#include "queue/run_starter.h"
#include "support/scripted_dialogs.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/option_tabs.h"
#include "ui_helpers.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace korva;

namespace {

struct Window {
    Window()
    {
        auto owned = std::make_unique<test::ScriptedDialogs>();
        dialogs = owned.get();
        app = std::make_unique<MyApp>(&window, test::bin_dir(), std::move(owned));
        window.resize(1280, 720);
        window.show();
        test::settle();
    }
    ~Window() { app.reset(); }

    MainWindow window;
    test::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<MyApp> app;
};

// Three notches of the wheel down over the middle of `widget`.
void turn_wheel(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    }
    test::settle(1);
}

}  // namespace

TEST(WheelGuard, ControlsTakeTheWheelOnlyWithFocus)
{
    Window w;
    JobSettings& s = w.app->context().settings;
    s.resolution.set("1280x720");
    test::settle(1);
    OptionTabs& tabs = w.app->option_tabs();
    const QString encoder = s.encoder.get();
    const int quality = s.quality.get();
    const int retries = s.max_retries.get();
    w.window.setFocus();
    for (QWidget* control : std::initializer_list<QWidget*>{tabs.resolution_cb, tabs.encoder_cb, tabs.quality_slider,
                                                            w.window.max_retries_spin})
        turn_wheel(control);
    EXPECT_EQ(s.resolution.get(), "1280x720");
    EXPECT_EQ(s.encoder.get(), encoder);
    EXPECT_EQ(s.quality.get(), quality);
    EXPECT_EQ(s.max_retries.get(), retries);

    // Clicked into (given focus), the box takes the wheel as usual.
    tabs.resolution_cb->setFocus(Qt::MouseFocusReason);
    test::settle(1);
    ASSERT_TRUE(tabs.resolution_cb->hasFocus());
    turn_wheel(tabs.resolution_cb);
    EXPECT_NE(s.resolution.get(), "1280x720");
}

TEST(Confirmations, ClearingTheQueueAsksFirst)
{
    Window w;
    w.app->queue().add_file("/v/a.mp4", {});
    w.app->queue().add_file("/v/b.mp4", {});
    QTest::mouseClick(w.window.clear_queue_button, Qt::LeftButton);
    test::settle(1);
    EXPECT_EQ(w.dialogs->asked, QStringList{"Clear Queue"});
    EXPECT_EQ(w.app->queue().size(), 2) << "answered no: nothing is removed";
    w.dialogs->yes = true;
    QTest::mouseClick(w.window.clear_queue_button, Qt::LeftButton);
    test::settle(1);
    EXPECT_EQ(w.app->queue().size(), 0);
    // An empty queue has nothing to lose.
    QTest::mouseClick(w.window.clear_queue_button, Qt::LeftButton);
    EXPECT_EQ(w.dialogs->asked.size(), 2);
}

TEST(Confirmations, ClosingDuringARunAsks)
{
    Window w;
    // Without a run the window closes without a question.
    EXPECT_TRUE(w.window.may_quit());
    EXPECT_TRUE(w.dialogs->asked.isEmpty());

    QTemporaryDir dir;
    w.app->queue().add_file(test::make_clip(dir.path(), "a.mp4"), dir.filePath("out"));
    w.app->context().settings.delay.set(5);  // the run waits out its delay: it is in progress
    w.app->starter().start_queue_thread();
    ASSERT_TRUE(test::wait_until([&] { return w.app->starter().busy(); }, 5000));
    EXPECT_FALSE(w.window.close()) << "answered no: the window stays";
    EXPECT_EQ(w.dialogs->asked, QStringList{"Quit"});
    EXPECT_TRUE(w.window.isVisible());
    w.dialogs->yes = true;
    EXPECT_TRUE(w.window.close());
    w.app->context().run.force_stopping = true;
    ASSERT_TRUE(test::wait_until([&] { return !w.app->starter().busy(); }, 10000));
}

// What will happen is what is shown: a new destination is offered to the
// pending items that hold another, and taken only when the user says so.
TEST(Destination, ANewFolderIsOfferedToThePendingItems)
{
    Window w;
    QueueManager& queue = w.app->queue();
    const auto items = queue.add_files({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"}, "/old");
    queue.update(items[2], [](QueueItem& it) { it.status = Outcome::Done; });
    w.app->context().view().refresh_queue();

    w.dialogs->folders = {"/new", "/newer"};
    QTest::mouseClick(w.window.browse_dest_button, Qt::LeftButton);
    test::settle(1);
    EXPECT_EQ(w.app->context().settings.dest_folder.get(), "/new");
    EXPECT_EQ(w.dialogs->asked.last(), "Destination Folder");
    EXPECT_EQ(queue.copy_of(items[0]).dest_folder, "/old") << "answered no: the items keep theirs";

    w.dialogs->yes = true;
    QTest::mouseClick(w.window.browse_dest_button, Qt::LeftButton);
    test::settle(5);
    EXPECT_EQ(queue.copy_of(items[0]).dest_folder, "/newer");
    EXPECT_EQ(queue.copy_of(items[1]).dest_folder, "/newer");
    EXPECT_EQ(queue.copy_of(items[2]).dest_folder, "/old") << "a finished item keeps the folder it went to";
    const QModelIndex dest = w.window.queue_tv->model()->index(0, QueueTableModel::DestColumn);
    EXPECT_EQ(dest.data().toString(), "/newer") << "the row shows where the file will go";
}
