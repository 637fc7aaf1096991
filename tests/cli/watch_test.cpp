// korva-encoder-cli watch on real folders, with settle times of a second.
#include "cli_runner.h"
#include "support/crashing_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using namespace korva;
using namespace korva::test;

namespace {

// Members are initialised in declaration order, so dir has to stand before src, out and ledger,
// whose paths are made from it. Every object gets a temporary tree of its own, which is removed
// with dir. The ledger and the template clip lie outside src, so they never turn up as files to
// encode.
struct WatchFolder {
    WatchFolder()
    {
        QDir().mkpath(src);
        QDir().mkpath(out);
    }
    // The extra arguments go last, after a full set that is already valid. The one-second settle
    // time and the ultrafast preset keep the real encodes short.
    QStringList args(const QStringList& more = {}) const
    {
        return QStringList{"watch",
                           "--source",
                           src,
                           "--dest",
                           out,
                           "--ledger",
                           ledger,
                           "--set",
                           "watch_settle_seconds=1",
                           "--set",
                           "encoder=libx264",
                           "--set",
                           "preset=ultrafast"} +
               more;
    }
    // Both statics are set up on the first call and shared by every WatchFolder in the process, so
    // the clip is encoded once. Tests copy it or read its bytes; changing it in place would spoil
    // it for the tests that follow.
    const QString& clip() const
    {
        static QTemporaryDir made;
        static const QString path = make_clip(made.path(), "template.mp4", 1.0);
        return path;
    }
    PrivateRecords records;
    QTemporaryDir dir;
    QString src = dir.filePath("src");
    QString out = dir.filePath("out");
    QString ledger = dir.filePath("ledger.json");
};

}  // namespace

TEST(Watch, AFileIsTakenOnlyOnceItIsWholeUnchangedAndClosed)
{
    WatchFolder w;
    RunningCli watch(w.args());
    // The file must appear after this line, or the test could meet it in the first scan and not as
    // a file that grows under a running watch.
    ASSERT_TRUE(watch.read_until(QStringLiteral("👀 Watching %1 (ledger %2, 0 files known)").arg(w.src, w.ledger)));
    const QByteArray bytes = read_all(w.clip());
    {
        // Written slowly over about three seconds, then held open a while longer, unchanged.
        QFile slow(w.src + "/slow.mp4");
        ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
        // The added byte rounds up, so at most six pieces are written. With 600 bytes a piece is
        // 101 long, the offsets run 0, 101 and so on to 505, and six pauses of half a second give
        // the three seconds.
        const qsizetype piece = bytes.size() / 6 + 1;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            slow.write(bytes.mid(at, piece));
            // Without the flush, pieces could sit in QFile's buffer and the size on disk would not
            // grow step by step.
            slow.flush();
            QThread::msleep(500);
        }
        // Two seconds is twice the settle time, so by now the size and time are old enough and the
        // open handle is the one thing left that tells the watch to wait.
        QThread::msleep(2000);
        EXPECT_TRUE(QDir(w.out).entryList(QDir::Files).isEmpty()) << "taken while still being written";
    }
    // The end of the block destroyed the QFile and so closed it; from here on the file may be
    // taken.
    ASSERT_TRUE(watch.read_until("✅ Done: slow.mp4")) << watch.lines().join('\n').toStdString();
    watch.send(SIGINT);
    EXPECT_EQ(watch.finish(), 0);
    EXPECT_TRUE(watch.lines().contains("👋 Watch ended."));
    // A count of one also rules out an earlier attempt on a partly written file that was later
    // repeated.
    EXPECT_EQ(watch.lines().filter("🎬 Now encoding: slow.mp4").size(), 1);
    EXPECT_EQ(QDir(w.out).entryList(QDir::Files), QStringList{"slow.mp4"});
}

// Four --once runs share one ledger. The first encodes both files, the second neither, the third
// refuses to replace b's output, and the fourth encodes b alone once that output is gone.
TEST(Watch, ARestartEncodesNothingDoneAChangedFileAgainAndNeverItsOwnOutputs)
{
    WatchFolder w;
    // The destination inside the watched tree.
    const QString inside = w.src + "/converted";
    QStringList args = w.args({"--once"});
    // Replaces the value that follows the --dest flag, so the flag is given once and the other
    // arguments stay as they are.
    args[args.indexOf("--dest") + 1] = inside;
    ASSERT_TRUE(QFile::copy(w.clip(), w.src + "/a.mp4"));
    ASSERT_TRUE(QFile::copy(w.clip(), w.src + "/b.mp4"));

    const CliRun first = run_cli(args);
    EXPECT_EQ(first.exit_code, 0) << first.err.toStdString();
    EXPECT_EQ(first.out.filter("🎬 Now encoding:").size(), 2) << first.out.join('\n').toStdString();

    // The outputs of the first run now lie below the source folder. If they were taken as sources,
    // new encodes would show here and the ledger would know more than two files.
    const CliRun again = run_cli(args);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_TRUE(again.out.filter("🎬 Now encoding:").isEmpty()) << again.out.join('\n').toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("👀 Watching %1 (ledger %2, 2 files known)").arg(w.src, w.ledger)));

    // b changes (same size and name, new contents): it is taken again, a stays done. Its
    // earlier output is never replaced: while it is there, the watch says so.
    QFile b(w.src + "/b.mp4");
    // ReadWrite keeps the contents, where WriteOnly alone would empty the file. Overwriting the
    // last byte leaves the size as it was, so a check by size alone would miss the change.
    ASSERT_TRUE(b.open(QIODevice::ReadWrite));
    b.seek(b.size() - 1);
    b.write("x");
    b.close();
    const CliRun kept = run_cli(args);
    EXPECT_TRUE(kept.out.filter("🎬 Now encoding:").isEmpty()) << kept.out.join('\n').toStdString();
    EXPECT_TRUE(kept.out.contains(QStringLiteral("⚠️ b.mp4 changed since it was encoded; its output %1/b.mp4 stays "
                                                 "as it is (remove it to have the file encoded again).")
                                      .arg(inside)))
        << kept.out.join('\n').toStdString();
    // A second change, with another byte than before, makes the file differ from what the previous
    // run saw as well.
    ASSERT_TRUE(b.open(QIODevice::ReadWrite));
    b.seek(b.size() - 1);
    b.write("y");
    b.close();
    ASSERT_TRUE(QFile::remove(inside + "/b.mp4"));
    const CliRun changed = run_cli(args);
    // Comparing the whole list, and not just looking for b, also proves that a was left alone.
    EXPECT_EQ(changed.out.filter("🎬 Now encoding:"), QStringList{"🎬 Now encoding: b.mp4"})
        << changed.out.join('\n').toStdString();
}

TEST(Watch, AReportThatIsALinkIsNeverWrittenThrough)
{
    WatchFolder w;
    const QString mine = w.dir.filePath("mine.txt");
    write_file(mine, "the user's file");
    const QString report = w.dir.filePath("report.jsonl");
    // QFile::link takes the target first and the link's name second, so report points at the
    // user's file.
    ASSERT_TRUE(QFile::link(mine, report));
    ASSERT_TRUE(QFile::copy(w.clip(), w.src + "/a.mp4"));
    const CliRun run = run_cli(w.args({"--once", "--report", report}));
    // A report that cannot be written is a warning; the encode itself still counts as a success.
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(
        run.out.contains("⚠️ Could not add to the report " + report + ": " + report + " is a link or not a file"))
        << run.out.join('\n').toStdString();
    EXPECT_EQ(read_all(mine), "the user's file");
    // The link must survive too: replacing it with a regular file would leave mine.txt intact and
    // still change what the user set up.
    EXPECT_TRUE(QFileInfo(report).isSymLink());
}

TEST(Watch, PollingFindsANewFileWithoutNotifications)
{
    WatchFolder w;
    RunningCli watch(w.args({"--poll", "--set", "watch_rescan_seconds=1"}));
    ASSERT_TRUE(watch.read_until(QStringLiteral("👀 Watching %1 (ledger %2, 0 files known)").arg(w.src, w.ledger)));
    // The folders are made after the watch has started, two levels deep, so the rescan has to find
    // new folders as well as new files.
    QDir().mkpath(w.src + "/new/deeper");
    ASSERT_TRUE(QFile::copy(w.clip(), w.src + "/new/deeper/late.mp4"));
    ASSERT_TRUE(watch.read_until("✅ Done: late.mp4")) << watch.lines().join('\n').toStdString();
    watch.send(SIGTERM);
    watch.finish();
}

TEST(Watch, KilledDuringAnEncodeTheRestartEncodesThatFileAgainWithNoLeftover)
{
    WatchFolder w;
    // One frame a second makes a two-minute source of just 120 frames, quick to create. Encoded at
    // 60 frames a second it becomes 7200, which leaves time to kill the program halfway.
    ASSERT_TRUE(
        run_child(ffmpeg(), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=1:duration=120",
                             "-c:v", "libx264", "-preset", "ultrafast", w.src + "/long.mp4"})
            .ok());
    const QStringList args = w.args({"--once", "--set", "framerate=60"});
    {
        RunningCli watch(args);
        // Once ffmpeg writes into it, the partial file is on the program's records.
        ASSERT_TRUE(wait_until([&] { return partial_file_written(w.out); }, 30000));
        // SIGKILL cannot be caught, so the program has no chance to tidy up, and an ffmpeg it
        // started is not ended by that signal.
        watch.send(SIGKILL);
        watch.finish();
    }
    // Looks for a process whose command line names the output folder, which is how an ffmpeg that
    // outlived its parent shows itself. The arguments in cmdline are separated by zero bytes, but
    // the path lies within one of them, so a plain search finds it.
    const auto writing = [&w] {
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs))
            if (read_all("/proc/" + pid + "/cmdline").contains(w.out.toUtf8()))
                return true;
        return false;
    };
    // The restart must not begin while a surviving encoder still writes, or that process could
    // disturb the folder during the second run.
    ASSERT_TRUE(wait_until([&] { return !writing(); }, 20000));
    const CliRun again = run_cli(args);
    EXPECT_EQ(again.exit_code, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.filter("🎬 Now encoding: long.mp4").size(), 1) << again.out.join('\n').toStdString();
    EXPECT_EQ(QDir(w.out).entryList(QDir::Files), QStringList{"long.mp4"}) << "no partial file is left";
}
