// The AI engine download from the window: beside the window, with progress in
// the status bar, and a Cancel that leaves nothing behind.
#include "app/my_app.h"
#include "support/loopback_server.h"
#include "support/scripted_dialogs.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "ui/engine_download_panel.h"
#include "ui/main_window.h"
#include "ui/option_tabs.h"
#include "ui/window_commands.h"
#include "ui_helpers.h"
#include "upscale/ai_engine.h"
#include "upscale/engine_digest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace korva;
using test::LoopbackServer;
using test::Route;
using test::ScopedEnv;

namespace {

// The two cancelling tests and the installing one register their response under this path. Its
// last part is also the name Window passes when it asks for the digest variable, so the two names
// must change together.
const QString kArchivePath = "/korva_ai_engines/realesrgan-linux.zip";

// Member order carries the set-up: the two environment overrides are declared first, so the
// service address and the digest are in place before MyApp is built, and they outlive it.
struct Window {
    // The default has the length of a SHA-256 digest in hex. It serves the tests that stop the
    // download before the archive is complete; a download that is to finish needs the digest of
    // its own archive.
    explicit Window(const QString& base_url, const QByteArray& pinned = QByteArray(64, 'a'))
        : service("KORVA_SERVICE_URL", base_url.toUtf8()),
          // Pinned, so the archive is the one request.
          digest(ai_engine_digest_variable("realesrgan-linux.zip").toLatin1().constData(), pinned)
    {
        // The plain pointer is taken before ownership moves to the app. It is valid only while the
        // app lives, so a test must not read dialogs after resetting app.
        auto owned = std::make_unique<test::ScriptedDialogs>();
        dialogs = owned.get();
        app = std::make_unique<MyApp>(&window, test::bin_dir(), std::move(owned));
        // Only the folder is made, not the program named in launch_path. It starts out empty, so
        // whatever app_dir() holds later came from the download.
        QDir().mkpath(dir.filePath("app"));
        app->context().tools.launch_path = dir.filePath("app/korva-encoder");
        window.show();
    }
    // The app points to the window, so it goes while the window still exists. If a test has
    // already reset it, this does nothing.
    ~Window() { app.reset(); }

    template <class F> bool wait_for(F done, int limit_ms = 30000) { return test::settle_until(done, limit_ms); }
    EngineDownloadPanel& panel() { return *app->commands().engine_download(); }
    QPushButton* button() { return app->option_tabs().download_ai_engine_button; }
    // This and cancel() look the widgets up by object name; findChild returns null once a name no
    // longer matches.
    QLabel* label() { return window.findChild<QLabel*>("engine_download_label"); }
    QPushButton* cancel() { return window.findChild<QPushButton*>("engine_download_cancel"); }
    QString app_dir() const { return dir.filePath("app"); }

    ScopedEnv service;
    ScopedEnv digest;
    QTemporaryDir dir;
    MainWindow window;
    test::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<MyApp> app;
};

}  // namespace

TEST(EngineDownloadPanel, DownloadRunsBesideTheWindowAndCancelRemovesWhatArrived)
{
    LoopbackServer server;
    // The 400 bytes give the "of 400.00 B" awaited below, and the slow sending keeps the download
    // unfinished while the checks run.
    server.route(kArchivePath, Route(200, QByteArray(400, 'z')).trickle(0.02));
    ASSERT_TRUE(server.start());
    Window w(server.base_url());

    // The window's own timers keep firing while the download runs.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);

    w.button()->click();
    // No event is processed between the click and this line, so the busy state must be set within
    // the click itself.
    EXPECT_TRUE(w.panel().busy());
    EXPECT_FALSE(w.button()->isEnabled()) << "a second download cannot start beside the first";
    ASSERT_TRUE(w.wait_for([&] { return w.label()->text().contains(" of 400.00 B"); }))
        << w.label()->text().toStdString();
    EXPECT_TRUE(w.label()->isVisible());
    EXPECT_TRUE(w.label()->text().startsWith("⬇️ AI engine: ")) << w.label()->text().toStdString();
    // More than five ticks at 20 ms need over 100 ms of running event loop; a download that
    // blocked this thread would hold the count still.
    ASSERT_TRUE(w.wait_for([&] { return ticks > 5; }));
    EXPECT_TRUE(w.panel().busy()) << "the window's timers fire while the download goes on";
    // The user goes on choosing options meanwhile.
    w.app->context().settings.upscale_mode.set("ai");
    EXPECT_EQ(w.app->context().settings.upscale_mode.get(), "ai");
    EXPECT_FALSE(test::tree_of(w.app_dir()).isEmpty()) << "the archive is being written";

    // The clock starts before the click, and the wait below allows 5000 ms, so a cancel taking
    // four seconds fails on the measured time and not on the wait.
    QElapsedTimer heard;
    heard.start();
    w.cancel()->click();
    ASSERT_TRUE(w.wait_for([&] { return !w.panel().busy(); }, 5000));
    EXPECT_LT(heard.elapsed(), 3000) << "the cancel is heard within a second (with room for a loaded machine)";
    test::settle();
    EXPECT_EQ(test::tree_of(w.app_dir()), QStringList()) << "the partial archive and the engine root are gone";
    EXPECT_TRUE(w.dialogs->shown.isEmpty()) << "a cancel is no error";
    EXPECT_TRUE(w.window.status_tab->toPlainText().contains("⏹️ AI engine download cancelled.\n"));
    EXPECT_TRUE(w.button()->isEnabled());
    EXPECT_FALSE(w.label()->isVisible());
}

TEST(EngineDownloadPanel, FinishedDownloadIsReportedByTheWindow)
{
    QTemporaryDir fixtures;
    const QString zip = fixtures.filePath("engine.zip");
    ASSERT_TRUE(test::make_zip(zip, {QJsonObject{{"name", "realesrgan-ncnn-vulkan"}, {"text", "engine"}}}));
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The digest comes from the very file the server sends, so the finished archive matches the
    // pinned value.
    const QByteArray digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
    LoopbackServer server;
    server.route(kArchivePath, Route().from_file(zip));
    ASSERT_TRUE(server.start());
    Window w(server.base_url(), digest);

    w.button()->click();
    ASSERT_TRUE(w.wait_for([&] { return !w.panel().busy(); }));
    test::settle();
    // An assertion and not an expectation, because the next line reads the first element.
    ASSERT_EQ(w.dialogs->shown.size(), 1);
    EXPECT_EQ(w.dialogs->shown[0].text, "AI engine downloaded and installed successfully.");
    EXPECT_TRUE(ai_engine_installed(w.app->context(), "RealESRGAN"));
    EXPECT_TRUE(w.button()->isEnabled());
    EXPECT_FALSE(w.label()->isVisible());
}

TEST(EngineDownloadPanel, ClosingTheWindowAsksThenCancelsTheDownload)
{
    LoopbackServer server;
    server.route(kArchivePath, Route(200, QByteArray(400, 'z')).trickle(0.05));
    ASSERT_TRUE(server.start());
    Window w(server.base_url());
    w.button()->click();
    ASSERT_TRUE(w.wait_for([&] { return w.label()->text().contains(" of "); }));

    w.dialogs->yes = false;
    // may_quit is a callable the window holds; it must be set before it can be called.
    ASSERT_TRUE(w.window.may_quit);
    EXPECT_FALSE(w.window.may_quit());
    EXPECT_EQ(w.dialogs->asked, QStringList{"Quit"});
    EXPECT_TRUE(w.panel().busy());

    // The program ends: the download stops at once and its archive goes.
    QElapsedTimer ending;
    ending.start();
    // The download is still running here. After this line only the folder may be looked at:
    // panel() and dialogs belonged to the app.
    w.app.reset();
    EXPECT_LT(ending.elapsed(), 3000);
    EXPECT_EQ(test::tree_of(w.app_dir()), QStringList());
}

TEST(EngineDownloadPanel, ProgressText)
{
    // The arguments are bytes received, total bytes and elapsed milliseconds. A total of -1 leaves
    // out the "of" part.
    EXPECT_EQ(download_progress_text(0, -1, 0), "0.00 B");
    // 1536 / 1024 gives 1.50 KB. After half a second no speed is shown yet.
    EXPECT_EQ(download_progress_text(1536, 3 * 1024 * 1024, 500), "1.50 KB of 3.00 MB");
    // 200 KB in 2000 ms makes 100 KB/s.
    EXPECT_EQ(download_progress_text(200 * 1024, -1, 2000), "200.00 KB · 100.00 KB/s");
}
