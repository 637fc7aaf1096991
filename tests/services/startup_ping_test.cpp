#include "media/child_process.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace korva;
using test::LoopbackServer;
using test::Route;
using test::ScopedEnv;

// The program's first ping runs on a thread nobody waits for: when the program
// ends while that ping still waits for the server, it ends cleanly and at once.
TEST(StartupPing, ProgramEndsCleanlyWhileTheFirstPingIsInFlight)
{
    LoopbackServer server;
    server.route("/api/log_usage.php", Route::silent(30));
    server.route("/latest/korva_video_encoder/linux/current_version.txt", Route(200, "1.2.0").after(1));
    ASSERT_TRUE(server.start());

    // A copy of the program without ffprobe beside it stops right after the version
    // check, which answers while the ping still waits.
    QTemporaryDir dir;
    const QString program = dir.filePath("korva-encoder");
    ASSERT_TRUE(QFile::copy(QDir(test::bin_dir()).filePath("korva-encoder"), program));
    QFile(program).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ScopedEnv service("KORVA_SERVICE_URL", server.base_url().toUtf8());
    ScopedEnv config("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    ScopedEnv track("DO_NOT_TRACK", QByteArray());
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");

    QElapsedTimer clock;
    clock.start();
    ChildOptions options;
    options.timeout_ms = 60000;
    const ChildResult run = run_child(program, {}, options);
    const qint64 elapsed = clock.elapsed();

    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1) << run.output.toStdString();  // its own failure status, not a crash
    EXPECT_TRUE(run.output.contains("ffprobe not found or not executable: " + dir.filePath("ffprobe").toUtf8()))
        << run.output.toStdString();
    // The ping had reached the server, which never answers it.
    bool pinged = false;
    for (const auto& r : server.requests())
        pinged = pinged || (r.method == "POST" && r.path == "/api/log_usage.php");
    EXPECT_TRUE(pinged);
    std::cout << "program ended after " << elapsed << " ms\n";
    EXPECT_LT(elapsed, 10000);
}
