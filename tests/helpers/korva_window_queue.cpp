// The window program with its queue journal, driven from the command line so
// a test can kill it outright and start it again:
//   korva_window_queue JOURNAL yes|no DEST [FILE]...
// Answers every question with yes or no, keeps the queue in JOURNAL, adds the
// files, runs the queue when anything is pending and prints the Status Log
// when the run has ended.
#include "app/my_app.h"
#include "core/dialogs.h"
#include "queue/queue_filling.h"
#include "queue/run_starter.h"
#include "ui/main_window.h"
#include "ui/queue_tab.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

using namespace korva;

namespace {

class Answers : public Dialogs {
public:
    explicit Answers(bool yes) : yes_(yes) {}
    QString choose_folder(const QString&) override { return {}; }
    QStringList choose_files(const QString&, const QString&) override { return {}; }
    QString choose_file(const QString&, const QString&) override { return {}; }
    void message(MessageKind, const QString& title, const QString& text) override
    {
        std::printf("MESSAGE %s: %s\n", qPrintable(title), qPrintable(text));
        std::fflush(stdout);
    }
    bool ask_yes_no(const QString& title, const QString& text) override
    {
        std::printf("ASKED %s: %s\n", qPrintable(title), qPrintable(text));
        std::fflush(stdout);
        return yes_;
    }
    std::optional<QString> choose_color(const QString&, const QString&) override { return std::nullopt; }

private:
    bool yes_;
};

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KORVA_SERVICE_URL", "http://127.0.0.1:9");
    qputenv("DO_NOT_TRACK", "1");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: korva_window_queue JOURNAL yes|no DEST [FILE]...\n");
        return 2;
    }
    MainWindow window;
    MyApp my_app(&window, QString::fromLocal8Bit(qgetenv("KORVA_TEST_BIN_DIR")),
                 std::make_unique<Answers>(args[1] == QLatin1String("yes")));
    window.show();
    my_app.keep_queue_journal(args[0]);
    JobSettings& s = my_app.context().settings;
    const QStringList files = args.mid(3);
    if (!files.isEmpty()) {
        s.encoder.set(QStringLiteral("libx264"));
        s.preset.set(QStringLiteral("ultrafast"));
        s.dest_folder.set(args[2]);
        queue_add_files(my_app.context(), my_app.queue_tab().prober(), files);
    }
    my_app.starter().start_queue_thread();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!my_app.starter().busy())
            QCoreApplication::quit();
    });
    poll.start(100);
    QApplication::exec();
    QApplication::processEvents();
    std::printf("%s", qPrintable(window.status_tab->toPlainText()));
    return 0;
}
