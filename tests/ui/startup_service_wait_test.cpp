#include "app/my_app.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "ui/main_window.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace korva;
using test::LoopbackServer;
using test::Route;
using test::ScopedEnv;

namespace {

const QString VERSION_FILE = "/latest/korva_video_encoder/linux/current_version.txt";
const QString USAGE = "/api/log_usage.php";

}  // namespace

// Whatever the service does, the window is built while its answers are still
// coming: start-up never waits for a request to finish. The answers below never
// end, so a start-up that waited for one would never end either.
TEST(StartupServiceWait, WindowIsBuiltWhileTheServiceIsStillAnswering)
{
    const struct {
        const char* what;
        Route version;
        Route usage;
        bool offline;
    } cases[] = {
        {"version answered a byte every 1.5 s, forever", Route(200, "1.2.0\n").trickle(1.5, true).endless(),
         Route(200, "ok"), true},
        {"version answered without end", Route(200, "1.2.0\n").endless(), Route(200, "ok"), true},
        {"usage answered a byte every 1.5 s, forever", Route(200, "1.2.0\n"),
         Route(200, "ok").trickle(1.5, true).endless(), false},
    };
    QTemporaryDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().toUtf8());
    ScopedEnv track("DO_NOT_TRACK", QByteArray());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A server of its own: the program ends every child it knows of when it closes.
        LoopbackServer server;
        server.route(VERSION_FILE, c.version);
        server.route(USAGE, c.usage);
        ASSERT_TRUE(server.start());
        ScopedEnv service("KORVA_SERVICE_URL", server.base_url().toUtf8());

        MainWindow window;
        QElapsedTimer clock;
        clock.start();
        MyApp app(&window, test::bin_dir());
        const qint64 elapsed = clock.elapsed();
        std::cout << c.what << ": window built after " << elapsed << " ms\n";
        EXPECT_LT(elapsed, 30000);  // only catches a start-up that hangs; bench/startup_service_wait measures
        EXPECT_EQ(app.context().offline, c.offline);

        // Each request start-up makes reached the service, which was still answering it.
        QStringList asked;
        for (const auto& r : server.requests())
            asked << r.method + " " + r.path;
        QStringList expected{"GET " + VERSION_FILE};
        if (!c.offline)
            expected << "POST " + USAGE;
        EXPECT_EQ(asked, expected);
    }
}
