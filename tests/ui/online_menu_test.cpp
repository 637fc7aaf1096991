/*
 * Runs the start-up version check and the update menu entry against a local HTTP server instead of
 * the real service. The server and the KORVA_SERVICE_URL variable must be in place before MyApp is
 * built, because its constructor already sends the requests. The tests then compare the menu
 * texts, the message boxes and the list of requests received.
 */
#include "app/my_app.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace korva;
using test::LoopbackServer;
using test::Route;
using test::ScopedEnv;

namespace {

const QString VERSION_FILE = "/latest/korva_video_encoder/linux/current_version.txt";

struct Box {
    QString title;
    QString text;
};

// Triggers `action` and answers the message box it opens; empty when none opens.
Box box_from(QAction* action)
{
    // Filled by the timer callback through a reference, so this function must not return while a
    // look-out is still due.
    Box seen;
    auto tries = std::make_shared<int>(0);
    // The callback starts itself again and therefore holds a pointer to itself. Emptying it at the
    // end breaks that circle, which would otherwise never be freed.
    auto look = std::make_shared<std::function<void()>>();
    *look = [&seen, tries, look] {
        // The box blocks inside trigger() with its own event loop, so only a timer started
        // beforehand can reach and close it.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = {box->windowTitle(), box->text()};
            box->done(QMessageBox::Ok);
        } else if (++*tries < 100) {
            QTimer::singleShot(20, *look);
        }
    };
    QTimer::singleShot(20, *look);
    action->trigger();
    // Let the look-out finish when no box was opened.
    QElapsedTimer clock;
    clock.start();
    // Without a box the look-out gives up after 100 tries 20 ms apart, about 2 seconds; the clock
    // is a second limit.
    while (seen.title.isEmpty() && *tries < 100 && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    *look = nullptr;
    return seen;
}

struct Start {
    // Comes first because `xdg` takes its path from it; in reverse order of destruction the folder
    // also outlives that variable.
    QTemporaryDir config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().toUtf8()};
    ScopedEnv track{"DO_NOT_TRACK", QByteArray()};
};

}  // namespace

TEST(OnlineMenu, UnreachableServiceGivesTheOfflineMenuWithinTheTimeout)
{
    Start start;
    LoopbackServer silent;
    silent.route(VERSION_FILE, Route::silent(30));
    ASSERT_TRUE(silent.start());
    ScopedEnv service("KORVA_SERVICE_URL", silent.base_url().toUtf8());

    MainWindow window;
    QElapsedTimer clock;
    clock.start();
    MyApp app(&window, test::bin_dir());
    // The constructor waits for the check, so its running time shows whether the timeout works.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(app.context().offline);
    EXPECT_EQ(window.update_action->text(), "Update App (offline)");
    EXPECT_EQ(window.available_version_action->text(), "Available Version Unavailable (offline)");

    const Box box = box_from(window.update_action);
    EXPECT_EQ(box.title, "Offline");
    EXPECT_EQ(box.text, "Server is currently unavailable (502/503/504). Update is disabled in offline mode.");
    // Only the version check reached the service: no ping while offline.
    const auto requests = silent.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, VERSION_FILE);
}

TEST(OnlineMenu, ServiceVersionIsShownAndUpdateLooksForTheUpdater)
{
    Start start;
    LoopbackServer server;
    // The reply ends in a line break, which must not reach the menu text.
    server.route(VERSION_FILE, Route(200, "1.2.0\n"));
    server.route("/api/log_usage.php", Route(200, "ok"));
    ASSERT_TRUE(server.start());
    ScopedEnv service("KORVA_SERVICE_URL", server.base_url().toUtf8());

    MainWindow window;
    MyApp app(&window, test::bin_dir());
    EXPECT_FALSE(app.context().offline);
    EXPECT_EQ(window.update_action->text(), "Update App");
    EXPECT_EQ(window.available_version_action->text(), "Available Version 1.2.0");

    // The second ping went out during start-up, with the installed version.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/api/log_usage.php");
    // Searches the raw JSON text, so the blank after the colon is part of what is checked.
    EXPECT_TRUE(requests[1].body.contains("\"version\": \"" + app.context().version.toUtf8() + "\""))
        << requests[1].body.toStdString();

    // No updater lies beside this test program.
    const QString updater = QFileInfo(app.context().tools.launch_path).absoluteDir().filePath("KORVA_Encoder_Updater");
    // With an updater present the action would not open the box expected below.
    ASSERT_FALSE(QFileInfo::exists(updater));
    const Box box = box_from(window.update_action);
    EXPECT_EQ(box.title, "Updater Not Found");
    EXPECT_EQ(box.text, "Updater not found at: " + updater);
}
