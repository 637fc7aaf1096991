#include "app/my_app.h"
#include "core/system_name.h"
#include "queue/journal_keeper.h"
#include "services/http_client.h"
#include "services/usage_ping.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace korva;

// Ends the program. While the start-up ping is still talking to the server the
// process ends at once, skipping the libraries' exit clean-up that the ping's
// thread would trip over.
static int finish(int status)
{
    if (!http_release_at_exit()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setApplicationVersion(APP_VERSION);
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVA_APP_ID));
    // One look on every platform; the themes colour it.
    QApplication::setStyle(QStringLiteral("Fusion"));

    // First usage ping, before the window exists; nobody waits for it.
    http_global_init();
    start_background_usage_ping(APP_NAME, APP_VERSION);

    MainWindow window;
    std::unique_ptr<MyApp> my_app;
    try {
        my_app = std::make_unique<MyApp>(&window);
    } catch (const StartupError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        // A modal box would hang a headless run, so only a real display gets one.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            QMessageBox::critical(nullptr, APP_NAME, QString::fromUtf8(e.what()));
        return finish(1);
    }

    QObject::connect(&app, &QCoreApplication::aboutToQuit, my_app.get(), &MyApp::shut_down);
    window.show();
    window.fit_to_screen();
    // The saved queue once the window is on the screen: reading it never holds up the first paint.
    QTimer::singleShot(250, my_app.get(),
                       [&my_app] { my_app->keep_queue_journal(default_journal_path(current_os_name())); });
    const int status = QApplication::exec();
    my_app.reset();
    return finish(status);
}
