/*
 * Checks the clip preview from its parts up to the whole: the time text, the argument list for
 * ffplay, and preview_clip_in_ffplay() with an AppContext. RecordingDialogs takes the place of the
 * message boxes, so each problem can be read back as kind, title and text. The successful start
 * uses a shell script as ffplay; it writes its arguments to a file, which read_when_written()
 * polls because the preview returns without waiting.
 */
#include "core/app_context.h"
#include "core/dialogs.h"
#include "media/clip_preview.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korva;

TEST(FormatHms, WholeSecondsAsHoursMinutesSeconds)
{
    // Fractions are cut off and not rounded: 3661.9 is 1 h, 1 min and 1.9 s and gives 01:01:01.
    // Hours do not wrap at a day, so 360000 / 3600 gives 100. Negative, NaN and infinite values
    // all read as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"},
        {59.99, "00:00:59"},
        {-5, "00:00:00"},
        {3600, "01:00:00"},
        {125.4, "00:02:05"},
        {3661.9, "01:01:01"},
        {86399, "23:59:59"},
        {360000, "100:00:00"},
        {std::nan(""), "00:00:00"},
        {std::numeric_limits<double>::infinity(), "00:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(_format_hms(seconds), text) << seconds;
}

TEST(ClipPreviewArguments, RangeBecomesSeekAndLength)
{
    // ffplay's -t takes a length and not an end time, so 12.5 to 20 becomes 7.500. A start of 0
    // leaves out -ss and a length of 0 leaves out -t: for 10 to 5 the end is pulled to 10, the
    // length is 0 and only -ss remains.
    struct Case {
        double start, end;
        QStringList middle;  // between "-autoexit" and the source
    } cases[] = {
        {12.5, 20, {"-ss", "12.500", "-t", "7.500"}},
        {30, 0, {"-ss", "30.000"}},     // end 0: to the end of the file
        {0, 125.4, {"-t", "125.400"}},  // from the beginning
        {0, 0, {}},
        {10, 5, {"-ss", "10.000"}},      // an end before the start is pulled to it
        {7.25, 7.25, {"-ss", "7.250"}},  // an empty range plays to the end
        {0.25, 0.75, {"-ss", "0.250", "-t", "0.500"}},
    };
    // The source stays one list element, so the space in its name needs no quoting.
    for (const Case& c : cases) {
        const QStringList expected = QStringList{"/app/ffplay", "-autoexit"} + c.middle + QStringList{"/v/a b.mp4"};
        EXPECT_EQ(clip_preview_arguments("/app/ffplay", c.start, c.end, "/v/a b.mp4"), expected)
            << c.start << " " << c.end;
    }
}

namespace {

// Answers each question as a user who cancels or says no, and keeps the messages in the order they
// were shown.
class RecordingDialogs : public Dialogs {
public:
    QString choose_folder(const QString&) override { return {}; }
    QStringList choose_files(const QString&, const QString&) override { return {}; }
    QString choose_file(const QString&, const QString&) override { return {}; }
    void message(MessageKind kind, const QString& title, const QString& text) override
    {
        messages.push_back({kind, title, text});
    }
    bool ask_yes_no(const QString&, const QString&) override { return false; }
    std::optional<QString> choose_color(const QString&, const QString&) override { return {}; }

    struct Message {
        MessageKind kind;
        QString title, text;
    };
    std::vector<Message> messages;
};

// Empty perms leave the file with the permissions it was created with. A failed ASSERT leaves only
// this function, and the calling test goes on.
void write_file(const QString& path, const QByteArray& bytes, QFile::Permissions perms = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (perms)
        f.setPermissions(perms);
}

QString read_when_written(const QString& path)
{
    // The preview is not waited for; its stand-in writes once it has run.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            // Only a file with its closing END line is accepted. If none appears in 20 s the
            // result is empty, which the caller's comparison then reports.
            if (data.endsWith("END\n"))
                return QString::fromUtf8(data);
        }
        QThread::msleep(20);
    }
    return {};
}

}  // namespace

TEST(ClipPreview, ProblemsAreShownInClipPreviewBoxes)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("clip.mp4");
    // The content does not matter here, since no case gets as far as playing it.
    write_file(video, "not really a video");
    const QString missing = dir.filePath("gone.mp4");
    const QString real_ffplay = test::bin_dir() + "/ffplay";
    const QString no_ffplay = dir.filePath("nowhere/ffplay");
    const QString unstartable = dir.filePath("ffplay");
    // The file exists, so it passes the "not found" check and the failure comes from the launch
    // itself.
    write_file(unstartable, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner);  // not executable

    // exact is false where the text goes on with the system's own reason, which varies; there only
    // the beginning is compared. The blanks around the source in that last case must be trimmed,
    // or the box would say that the file was not found.
    struct Case {
        QString source, ffplay;
        MessageKind kind;
        QString text;
        bool exact;
    } cases[] = {
        {"", real_ffplay, MessageKind::Warning, "Please choose a video to preview first.", true},
        {"   ", real_ffplay, MessageKind::Warning, "Please choose a video to preview first.", true},
        {missing, real_ffplay, MessageKind::Error, "File not found:\n" + missing, true},
        {dir.path(), real_ffplay, MessageKind::Error, "File not found:\n" + dir.path(), true},
        {video, no_ffplay, MessageKind::Error,
         "ffplay not found at:\n" + no_ffplay + "\n\nMake sure ffplay is in the app folder next to ffmpeg.", true},
        {" " + video + " ", unstartable, MessageKind::Error, "Failed to launch ffplay:\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString() + " / " + c.ffplay.toStdString());
        AppContext ctx("Linux");
        ctx.tools.ffplay = c.ffplay;
        ctx.settings.clip_source_file.set(c.source);
        RecordingDialogs dialogs;
        preview_clip_in_ffplay(ctx, dialogs);
        // An ASSERT, because messages[0] below must not be read from an empty vector. It also
        // catches a second box for the same problem.
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].kind, c.kind);
        EXPECT_EQ(dialogs.messages[0].title, "Clip Preview");
        if (c.exact) {
            EXPECT_EQ(dialogs.messages[0].text, c.text);
        } else {
            EXPECT_TRUE(dialogs.messages[0].text.startsWith(c.text)) << dialogs.messages[0].text.toStdString();
            EXPECT_GT(dialogs.messages[0].text.size(), c.text.size());  // the system's reason follows
        }
    }
}

TEST(ClipPreview, StartsFfplayWithTheRangeAndDoesNotWait)
{
    QTemporaryDir dir;
    const QString video = test::make_clip(dir.path(), "my clip.mp4");
    ASSERT_FALSE(video.isEmpty());
    const QString record = dir.filePath("args.txt");
    // Stands in for ffplay: notes its arguments, one per line, and ends.
    const QString ffplay = dir.filePath("ffplay");
    // The script builds its record under a .part name and renames it when complete, so the polling
    // reader never opens a half-written one. "$@" keeps an argument with spaces whole, giving one
    // line for each.
    write_file(ffplay,
               QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1.part'\necho END >> '%1.part'\n"
                              "mv '%1.part' '%1'\n")
                   .arg(record)
                   .toUtf8(),
               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    AppContext ctx("Linux");
    ctx.tools.ffplay = ffplay;
    // The blanks and the tab must be gone from the recorded path, while the space inside "my
    // clip.mp4" stays.
    ctx.settings.clip_source_file.set("  " + video + "\t");
    ctx.settings.clip_start.set(12.5);
    ctx.settings.clip_end.set(20.0);
    ctx.settings.clip_enabled.set(false);  // the preview uses the range all the same
    RecordingDialogs dialogs;
    preview_clip_in_ffplay(ctx, dialogs);
    // No box means only that the launch worked; what was launched shows in the record.
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(read_when_written(record), "-autoexit\n-ss\n12.500\n-t\n7.500\n" + video + "\nEND\n");
}
