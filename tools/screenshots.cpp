// korva-screenshots OUT_DIR BIN_DIR: builds the real window over real clips and
// saves the pictures of the user guide into OUT_DIR. BIN_DIR is the build's
// program folder (its ffmpeg, ffprobe and ffplay are used). Run it on a display
// (docs/make_screenshots.sh starts one).
#include "app/my_app.h"
#include "core/run_control.h"
#include "core/themes.h"
#include "media/child_process.h"
#include "queue/queue_filling.h"
#include "queue/queue_table_model.h"
#include "queue/run_starter.h"
#include "queue/snapshot_prober.h"
#include "ui/main_window.h"
#include "ui/queue_tab.h"
#include "ui/theme_control.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

using namespace korva;

namespace {

// Keeps the window alive while time passes: queued calls, timers and repaints run about every 10
// ms, which a plain sleep would hold up. It works for at least `ms` milliseconds; with 0 it
// returns at once and handles no events.
void settle(int ms = 300)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Tests `done` before the first wait, so a condition that already holds costs no time. The limit
// is looked at only between rounds of settle(50), so the wait can run slightly past `limit_ms`
// before it gives false.
bool wait_for(const std::function<bool()>& done, int limit_ms = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit_ms)
            return false;
        settle(50);
    }
    return true;
}

// `source` is a lavfi graph with its own size, rate and duration. The sine input has no end of its
// own, so -shortest is what stops the clip at the picture's length. ffmpeg picks the container
// from the suffix of `path`.
bool make_clip(const QString& ffmpeg, const QString& path, const QString& source)
{
    return run_child(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000", "-shortest", "-c:v", "libx264", "-preset",
                              "ultrafast", "-c:a", "aac", path})
        .ok();
}

// The picture is drawn from the widget itself with its children, without the window frame, and its
// format follows the suffix of `name`. A failed save is only reported on stderr; the run goes on
// to the next picture.
void save(QWidget* widget, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    if (!widget->grab().save(path))
        std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Counted after QApplication is built, because it takes the options meant for Qt out of argc
    // and argv.
    if (argc < 3) {
        std::fprintf(stderr, "usage: korva-screenshots OUT_DIR BIN_DIR\n");
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QDir bin(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out);

    // A program folder of its own, so the theme files stay out of the build.
    QTemporaryDir program;
    for (const char* name : {"ffmpeg", "ffprobe", "ffplay"})
        QFile::link(bin.filePath(name), program.filePath(name));
    // Copies, unlike the links above: a write to one of these stays in the temporary folder.
    for (const char* name : {"current_version.txt", "icon.png"})
        QFile::copy(bin.filePath(name), program.filePath(name));

    QTemporaryDir media;
    const QString ffmpeg = bin.filePath("ffmpeg");
    QStringList clips;
    // The order matters, as later steps pick clips by index. The first has one frame a second for
    // 600 s, so 600 frames are quick to make, while at 60 frames a second the same length needs
    // 36000.
    const std::pair<const char*, const char*> sources[] = {
        {"Holidays/2024-07 beach day.mp4", "testsrc2=size=640x360:rate=1:duration=600"},
        {"Holidays/2024-07 boat trip.mp4", "testsrc2=size=640x360:rate=25:duration=8"},
        {"Interviews/interview take 2.mkv", "smptebars=size=640x360:rate=25:duration=8"},
        {"Interviews/b-roll street.mov", "testsrc=size=640x360:rate=25:duration=8"},
    };
    for (const auto& [name, source] : sources) {
        const QString path = media.filePath(QString::fromUtf8(name));
        // ffmpeg does not create missing folders, so each clip's subfolder has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!make_clip(ffmpeg, path, QString::fromLatin1(source))) {
            std::fprintf(stderr, "could not make %s\n", name);
            return 1;
        }
        clips << path;
    }

    MainWindow window;
    // Declared after the window and the temporary folders, so it is destroyed before them; `ctx`
    // is valid only as long as this object lives.
    MyApp my_app(&window, program.path());
    AppContext& ctx = my_app.context();
    ctx.settings.dest_folder.set(media.filePath("Converted"));
    window.show();
    window.fit_to_screen();
    window.resize(1366, 768);
    my_app.themes().apply(DARK_THEME);
    queue_add_files(ctx, my_app.queue_tab().prober(), clips);
    // Probing has to be over before the picture; the settle after it lets the window catch up.
    my_app.queue_tab().prober().wait_idle();
    settle(800);
    save(&window, out, "main-window.png");

    // A running queue, caught while the first (long) file encodes.
    ctx.settings.encoder.set("libx264");
    ctx.settings.preset.set("veryfast");
    ctx.settings.framerate.set("60");
    window.start_queue_button->click();
    wait_for([&] { return window.time_left_label->text().contains("Run"); });
    settle(2500);
    save(&window, out, "running-queue.png");
    force_stop_now(ctx);
    // The queue is emptied next, so the stopped run must have let go of it first.
    wait_for([&] { return !my_app.starter().busy(); });
    settle(500);

    // A finished run with a failure: two short clips and a download that is no video.
    my_app.queue().clear();
    my_app.queue_model()->clear_rows();
    const QString broken = media.filePath("Downloads/broken download.mp4");
    QDir().mkpath(QFileInfo(broken).absolutePath());
    QFile junk(broken);
    if (junk.open(QIODevice::WriteOnly))
        junk.write(QByteArray(4096, 'x'));
    // Closing flushes the 4096 bytes to disk before the file is probed.
    junk.close();
    ctx.settings.framerate.set("Original");
    // With no retries the broken file fails once and the run moves on.
    ctx.settings.max_retries.set(0);
    // The broken file goes in the middle, at index 1, which the details picture selects later.
    queue_add_files(ctx, my_app.queue_tab().prober(), {clips[1], broken, clips[2]});
    my_app.queue_tab().prober().wait_idle();
    window.start_queue_button->click();
    wait_for([&] { return !my_app.starter().busy(); });
    settle(800);
    save(&window, out, "finished-with-failure.png");
    window.resize(1920, 1080);
    settle(500);
    save(&window, out, "window-1920x1080.png");
    window.resize(1366, 768);
    settle(300);

    // The option tabs, in the Light Theme.
    my_app.themes().apply(LIGHT_THEME);
    settle(300);
    QWidget* left = window.options_scroll()->parentWidget();
    window.codec_tabs->setCurrentIndex(0);
    window.option_tabs->setCurrentIndex(0);
    settle(300);
    save(left, out, "options-video.png");
    for (QTabWidget* tabs : {window.codec_tabs, window.option_tabs}) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle(200);
            QString name = tabs->tabText(i).toLower();
            // The order counts: "A / B" becomes "a-b". Replacing spaces first would leave "a-/-b",
            // whose slash would be read as a folder.
            name.replace(QLatin1String(" / "), QLatin1String("-")).replace(QLatin1Char(' '), QLatin1Char('-'));
            save(tabs->currentWidget(), out, QStringLiteral("tab-%1.png").arg(name));
        }
    }
    window.codec_tabs->setCurrentIndex(0);
    window.option_tabs->setCurrentIndex(0);
    // The clip sliders on a dark background.
    my_app.themes().apply(DARK_THEME);
    window.codec_tabs->setCurrentWidget(window.clip_page);
    settle(300);
    save(window.clip_page, out, "tab-clip-trim-dark.png");
    window.codec_tabs->setCurrentIndex(0);
    my_app.themes().apply(LIGHT_THEME);

    // An item's details, as a double click shows them.
    window.queue_tv->setCurrentIndex(window.queue_tv->model()->index(1, 0));
    // Set before the details open, since a modal box holds up the call below until it closes. The
    // timer fires inside the box's own event loop, saves it and closes it, which lets main
    // continue.
    QTimer::singleShot(800, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            save(box, out, "details.png");
            box->close();
        }
    });
    my_app.queue_tab().on_queue_select();

    // The window on a laptop screen, in both built-in themes.
    window.resize(1280, 720);
    settle(500);
    save(&window, out, "window-1280x720-light.png");
    my_app.themes().apply(DARK_THEME);
    settle(500);
    save(&window, out, "window-1280x720-dark.png");
    window.resize(1366, 768);
    settle(300);
    return 0;
}
