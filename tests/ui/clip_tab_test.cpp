/*
 * Tests the clip page on its own, with real ffprobe runs on short generated videos and a scripted
 * file chooser. Choosing a file starts a probe in the background; its result is queued to the
 * window thread and then sets the duration, the sliders, the labels and the clip settings. A test
 * must therefore wait for the probe and also let events run before it reads them. The last test
 * checks that the complete window holds the same page.
 */
#include "app/my_app.h"
#include "core/app_context.h"
#include "core/dialogs.h"
#include "support/test_support.h"
#include "ui/clip_tab.h"
#include "ui/main_window.h"
#include "ui_helpers.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace korva;
using korva::test::settle;

namespace {

// Answers the file chooser with the next queued path and records every box.
class ScriptedDialogs : public Dialogs {
public:
    // The clip page is tested through choose_file() and message(); the other choosers answer as if
    // cancelled.
    QString choose_folder(const QString&) override { return {}; }
    QStringList choose_files(const QString&, const QString&) override { return {}; }
    QString choose_file(const QString& title, const QString& filter) override
    {
        // Title and filter are joined into one string, so a single comparison checks both.
        asked << title + " | " + filter;
        // An exhausted queue gives an empty path, the same answer as a cancelled chooser.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    void message(MessageKind, const QString& title, const QString& text) override { messages << title + ": " + text; }
    bool ask_yes_no(const QString&, const QString&) override { return false; }
    std::optional<QString> choose_color(const QString&, const QString&) override { return {}; }

    QStringList answers, asked, messages;
};

// A clip page with its own context and dialogs, shown without a main window. The settings are read
// through s().
struct ClipPage {
    ClipPage() : ctx("Linux"), tab(&page, ctx, dialogs)
    {
        ctx.tools.base_dir = test::bin_dir();
        ctx.tools.ffprobe = test::ffprobe();
        ctx.tools.ffplay = test::bin_dir() + "/ffplay";
        page.resize(600, 320);
        page.show();
    }
    JobSettings& s() { return ctx.settings; }

    // Chooses `path` in the file chooser and waits for its duration to arrive.
    void browse_and_wait(const QString& path)
    {
        dialogs.answers << path;
        tab.browse_clip_source();
        // The text is checked before any event is handled: it must change within the call itself,
        // while the probe is still running.
        EXPECT_EQ(tab.clip_info_label->text(), QString::fromUtf8("Detecting duration\u2026"));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(tab.wait_for_duration_probes(120000));
        // Waiting ends when the probe is done, but its result is still queued; handling events
        // applies it.
        settle(2);
    }
    void expect_labels(const char* start, const char* end)
    {
        EXPECT_EQ(tab.clip_start_label->text(), start);
        EXPECT_EQ(tab.clip_end_label->text(), end);
    }
    void expect_slider_range(int max_seconds)
    {
        // Both sliders count in steps, not seconds: a range of 2 seconds ends at 2 *
        // kStepsPerSecond.
        for (QSlider* s : {tab.clip_start_scale, tab.clip_end_scale}) {
            EXPECT_EQ(s->minimum(), 0);
            EXPECT_EQ(s->maximum(), max_seconds * ClipTab::kStepsPerSecond);
        }
    }

    // The order matters: `tab` is built from the three members above it, so it must come last. It
    // is also destroyed first, while they still exist.
    AppContext ctx;
    ScriptedDialogs dialogs;
    QWidget page;
    ClipTab tab;
};

// Moves a slider as the user does, to `seconds`.
void move(QSlider* slider, double seconds)
{
    // setValue() emits valueChanged as a drag would, but only if the position really changes;
    // moving to the current position tests nothing.
    slider->setValue(static_cast<int>(seconds * ClipTab::kStepsPerSecond));
}

}  // namespace

TEST(ClipTab, StartsWithNoVideoAndAnEmptyRange)
{
    ClipPage p;
    EXPECT_EQ(p.tab.clip_enabled_cb->text(), "Enable clip / trim (keep only selected time range)");
    EXPECT_FALSE(p.tab.clip_enabled_cb->isChecked());
    EXPECT_EQ(p.tab.clip_info_label->text(), "No video loaded. (Browse a file to see duration.)");
    EXPECT_EQ(p.tab.browse_button->text(), "Browse...");
    EXPECT_EQ(p.tab.preview_button->text(), "Preview selected range in ffplay");
    p.expect_labels("00:00:00", "00:00:00");
    p.expect_slider_range(0);
    EXPECT_TRUE(p.tab.clip_source_edit->text().isEmpty());

    // The box and the setting start unchecked, so one click must turn both on.
    p.tab.clip_enabled_cb->click();
    EXPECT_TRUE(p.s().clip_enabled.get());
    // A typed path changes the setting but detects nothing.
    QTest::keyClicks(p.tab.clip_source_edit, "/videos/a.mp4");
    EXPECT_EQ(p.s().clip_source_file.get(), "/videos/a.mp4");
    EXPECT_EQ(p.tab.clip_info_label->text(), "No video loaded. (Browse a file to see duration.)");
    EXPECT_TRUE(p.dialogs.asked.isEmpty());
}

TEST(ClipTab, ChoosingAVideoSetsTheRangeToTheWholeFile)
{
    QTemporaryDir dir;
    // A length between whole seconds makes the exact duration (2.4) differ from what the sliders
    // can show (2).
    const QString clip = test::make_clip(dir.path(), "two.mp4", 2.4, "64x64", false);
    ASSERT_FALSE(clip.isEmpty());
    ClipPage p;
    p.browse_and_wait(clip);
    EXPECT_EQ(p.dialogs.asked, (QStringList{"Select video for trimming preview | "
                                            "Video files (*.mp4 *.mkv *.webm *.mov *.avi *.flv);;All files (*.*)"}));
    EXPECT_EQ(p.s().clip_source_file.get(), clip);
    EXPECT_EQ(p.tab.clip_source_edit->text(), clip);
    // The tolerance allows for a container length that is not exactly the one requested. Later
    // checks use the detected value itself.
    EXPECT_NEAR(p.tab.clip_duration, 2.4, 0.05);
    EXPECT_EQ(p.tab.clip_info_label->text(),
              QStringLiteral("Duration: 00:00:02 (%1 seconds)").arg(p.tab.clip_duration, 0, 'f', 1));
    // The end keeps the exact duration; the sliders show whole seconds.
    EXPECT_DOUBLE_EQ(p.s().clip_start.get(), 0.0);
    // Placing the end slider at 2 seconds must not write 2.0 back over the exact end of about 2.4.
    EXPECT_DOUBLE_EQ(p.s().clip_end.get(), p.tab.clip_duration);
    p.expect_slider_range(2);
    EXPECT_EQ(p.tab.clip_start_scale->value(), 0);
    EXPECT_EQ(p.tab.clip_end_scale->value(), 2 * ClipTab::kStepsPerSecond);
    p.expect_labels("00:00:00", "00:00:02");

    // Cancelling the chooser changes nothing.
    p.dialogs.answers << QString();
    // An empty answer must start no probe: the label still begins with "Duration:" afterwards.
    p.tab.browse_clip_source();
    settle(1);
    EXPECT_EQ(p.s().clip_source_file.get(), clip);
    EXPECT_EQ(p.tab.clip_info_label->text().left(9), "Duration:");
}

TEST(ClipTab, AFileWithoutDurationClearsTheRange)
{
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "one.mp4", 1.0, "64x64", false);
    const QString junk = dir.filePath("notes.mp4");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no video");
    f.close();

    ClipPage p;
    p.browse_and_wait(clip);
    // Moves the start off zero, so the check for 0.0 further down proves a reset and not just an
    // untouched value.
    move(p.tab.clip_start_scale, 0.5);
    p.browse_and_wait(junk);
    EXPECT_EQ(p.tab.clip_info_label->text(), "Unable to detect duration for this file.");
    EXPECT_EQ(p.tab.clip_duration, 0.0);
    EXPECT_EQ(p.s().clip_start.get(), 0.0);
    EXPECT_EQ(p.s().clip_end.get(), 0.0);
    p.expect_slider_range(0);
    p.expect_labels("00:00:00", "00:00:00");
    // The path stays, so the preview can still play the file from its beginning.
    EXPECT_EQ(p.s().clip_source_file.get(), junk);
}

TEST(ClipTab, SliderMovementsSetTheRangeAndKeepTheEndAfterTheStart)
{
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "long.mp4", 3.0, "64x64", false);
    ClipPage p;
    p.browse_and_wait(clip);

    move(p.tab.clip_start_scale, 1.5);
    EXPECT_EQ(p.s().clip_start.get(), 1.5);
    // Labels drop the fraction: a start of 1.5 seconds reads 00:00:01.
    p.expect_labels("00:00:01", "00:00:03");

    // Past the end: the end is pulled to the start and both labels agree.
    move(p.tab.clip_end_scale, 2.0);
    // The end stands at 2.0 when the start moves to 2.5, so the end must follow to 2.5. Both
    // labels then read 00:00:02.
    move(p.tab.clip_start_scale, 2.5);
    EXPECT_EQ(p.s().clip_end.get(), 2.5);
    EXPECT_EQ(p.tab.clip_end_scale->value(), p.tab.clip_start_scale->value());
    p.expect_labels("00:00:02", "00:00:02");

    // The end slider below the start is pulled up to it too.
    move(p.tab.clip_end_scale, 1.0);
    // The start is still at 2.5, so an end of 1.0 is refused and becomes 2.5 again.
    EXPECT_EQ(p.s().clip_end.get(), 2.5);

    // An end of 0 means the end of the file, shown as the duration.
    move(p.tab.clip_start_scale, 0.0);
    // The start has to be at 0 already; with a later start the end would be pulled up to it
    // instead of staying 0.
    move(p.tab.clip_end_scale, 0.0);
    EXPECT_EQ(p.s().clip_end.get(), 0.0);
    p.expect_labels("00:00:00", "00:00:03");
}

TEST(ClipTab, PreviewProblemsComeUpInMessageBoxes)
{
    ClipPage p;
    // The first click finds no path and the second a path that does not exist. Each must give its
    // own message, in this order.
    p.tab.preview_button->click();
    p.s().clip_source_file.set("/no/such/video.mp4");
    p.tab.preview_button->click();
    EXPECT_EQ(p.dialogs.messages, (QStringList{"Clip Preview: Please choose a video to preview first.",
                                               "Clip Preview: File not found:\n/no/such/video.mp4"}));
}

#ifdef Q_OS_UNIX
// A newer choice supersedes a pending one: the older probe's result, arriving
// after the newer choice was made, is dropped.
TEST(ClipTab, ANewerChoiceSupersedesAPendingProbe)
{
    // If the probe closes its end of the pipe before the write, SIGPIPE would kill the whole test
    // program. Ignored, it becomes a failed write that the check reports.
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "first.mp4", 2.0, "64x64", false);
    // ffprobe blocks on a named pipe until the test writes into it.
    const QString fifo = dir.filePath("second.mp4");
    // Opening a named pipe for reading blocks until a writer opens it, which keeps the second
    // probe pending for as long as the test needs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    ClipPage p;
    p.dialogs.answers << clip << fifo;
    p.tab.browse_clip_source();
    ASSERT_TRUE(p.tab.wait_for_duration_probes(60000));  // its result is queued, not yet applied
    // Chosen before any event is handled, so the first probe's result is still in the queue when
    // it becomes outdated.
    p.tab.browse_clip_source();
    // Now the outdated result is delivered. If it were applied, the label would show a duration
    // and the end would be about 2 seconds.
    settle(3);
    EXPECT_EQ(p.tab.clip_info_label->text(), QString::fromUtf8("Detecting duration\u2026"));
    EXPECT_EQ(p.tab.clip_duration, 0.0);
    EXPECT_EQ(p.s().clip_end.get(), 0.0);
    p.expect_slider_range(0);
    EXPECT_EQ(p.s().clip_source_file.get(), fifo);

    // Release the pending probe with bytes that are no video.
    int fd = -1;
    const QDeadlineTimer deadline(30000);
    while (fd < 0 && !deadline.hasExpired()) {
        // With O_NONBLOCK, opening for writing fails at once while no reader has the pipe open, so
        // the loop can retry until the deadline instead of hanging.
        fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            QTest::qWait(20);
    }
    ASSERT_GE(fd, 0) << "ffprobe never opened the pipe";
    // Closing the pipe after these bytes gives the probe its end of file, without which it could
    // go on waiting for more.
    const char junk[] = "no video here";
    EXPECT_GT(::write(fd, junk, sizeof junk), 0);
    ::close(fd);
    ASSERT_TRUE(p.tab.wait_for_duration_probes(120000));
    settle(3);
    EXPECT_EQ(p.tab.clip_info_label->text(), "Unable to detect duration for this file.");
}
#endif

TEST(ClipTabInWindow, FillsTheClipPage)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    ASSERT_NE(app.clip_tab(), nullptr);
    // Asks for an ancestor, not the direct parent, so layout boxes between the page and the slider
    // do not matter.
    EXPECT_TRUE(window.clip_page->isAncestorOf(app.clip_tab()->clip_end_scale));
    EXPECT_EQ(app.context().tools.ffplay, test::bin_dir() + "/ffplay");
}
