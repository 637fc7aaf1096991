// The console run's queue journal: --journal, a SIGKILL, --resume.
#include "cli_runner.h"
#include "queue/queue_journal.h"
#include "support/crashing_run.h"
#include "support/journal_reading.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <csignal>

using namespace korva;
using namespace korva::test;

TEST(CliJournal, KilledRunIsResumedWithoutEncodingDoneFilesAgain)
{
    PrivateRecords records;
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    const QString out = dir.filePath("out");
    const QString journal = dir.filePath("run.journal.json");
    QDir().mkpath(src);
    const QStringList files{make_clip(src, "a.mp4"), make_clip(src, "b.mp4", 30, "1280x720"), make_clip(src, "c.mp4")};
    QList<QByteArray> before;
    for (const QString& f : files)
        before << QCryptographicHash::hash(read_all(f), QCryptographicHash::Sha256);
    const QStringList settings{"--set", "encoder=libx264", "--set", "preset=ultrafast", "--dest", out};

    {
        RunningCli run(QStringList{"--journal", journal} + settings + files);
        ASSERT_TRUE(wait_until([&] {
            const auto j = journal_at(journal);
            return j && statuses(*j) == QStringList{"done", "running", "pending"} && test::partial_file_written(out);
        }));
        run.send(SIGKILL);
        EXPECT_EQ(run.finish(), -1);
    }
    const QDateTime a_time = QFileInfo(out + "/a.mp4").lastModified();

    // A new --journal never replaces unfinished work.
    const CliRun refused = run_cli(QStringList{"--journal", journal} + settings + files);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.err.contains("holds unfinished work (2 of 3 items not yet done): continue it with --resume"))
        << refused.err.toStdString();

    const QString report = dir.filePath("report.json");
    const CliRun resumed = run_cli({"--resume", journal, "--report", report});
    EXPECT_EQ(resumed.exit_code, 0) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.out.contains("⚠️ Interrupted: " + files[1] +
                                     " was being encoded when the program ended; it will be encoded again from "
                                     "the start."))
        << resumed.out.join('\n').toStdString();
    EXPECT_EQ(resumed.out.filter("🎬 Now encoding:").size(), 2);
    EXPECT_EQ(QFileInfo(out + "/a.mp4").lastModified(), a_time) << "a done file is not encoded again";
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"a.mp4", "b.mp4", "c.mp4"})) << "no partial file left";
    const QJsonArray items = read_json(report).value("items").toArray();
    ASSERT_EQ(items.size(), 3) << "the report covers every item of the journal";
    for (const QJsonValue& item : items)
        EXPECT_EQ(item.toObject().value("status").toString(), "done");
    EXPECT_EQ(statuses(*journal_at(journal)), (QStringList{"done", "done", "done"}));
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(QCryptographicHash::hash(read_all(files[i]), QCryptographicHash::Sha256), before[i]);
}

TEST(CliJournal, FailedItemsKeepTheirAttemptsAndBadJournalsAreLeftAlone)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("j.json");
    QueueJournal saved;
    QueueItem failed;
    failed.src_path = dir.filePath("gone.mp4");
    failed.status = Outcome::Failed;
    failed.attempts = 3;
    failed.last_error = "Encode failed";
    saved.items = {failed};
    write_file(journal, journal_bytes(saved));
    const CliRun run = run_cli({"--resume", journal});
    EXPECT_EQ(run.exit_code, 1) << "a failed item stays failed";
    const auto after = journal_at(journal);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->items[0].attempts, 3);
    EXPECT_EQ(after->items[0].status, Outcome::Failed);

    const struct {
        QStringList args;
        int exit_code;
        QString error;
    } cases[] = {
        {{"--resume", dir.filePath("none.json")}, 2, "no such journal: "},
        {{"--resume", journal, dir.filePath("x.mp4")}, 2, "--resume continues the journal's queue"},
        {{"--resume", journal, "--journal", dir.filePath("other.json")}, 2, "--journal must name the same file"},
        {{"--journal", dir.filePath("no/such/j.json"), journal}, 2, "no such folder for the journal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = run_cli(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(r.err.contains(c.error)) << r.err.toStdString();
    }

    // A file that is no journal is never replaced, nor read as one.
    const QString notes = dir.filePath("notes.txt");
    write_file(notes, "my own notes");
    const QString clip = make_clip(dir.path(), "v.mp4");
    for (const QStringList& args : {QStringList{"--journal", notes, clip}, QStringList{"--resume", notes}}) {
        const CliRun r = run_cli(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.err.contains("cannot be read: it is not valid JSON")) << r.err.toStdString();
        EXPECT_EQ(read_all(notes), "my own notes");
    }
}

// Killed outright with two encodes running: the next start of the program
// removes both partial outputs, and nothing else.
TEST(CliJournal, KilledWithTwoRunningLeavesOnlyWhatTheNextStartRemoves)
{
    PrivateRecords records;
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    const QString first = dir.filePath("first.mp4");
    ASSERT_TRUE(
        run_child(ffmpeg(), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=1:duration=600",
                             "-c:v", "libx264", "-preset", "ultrafast", first})
            .ok());
    const QString second = dir.filePath("second.mp4");
    ASSERT_TRUE(QFile::copy(first, second));
    write_file(out + "/first.korva-partial-9.mp4", "the user's own file");
    {
        RunningCli run({"--jobs", "2", "--set", "framerate=60", "--set", "encoder=libx264", "--set", "preset=ultrafast",
                        "--dest", out, first, second});
        // Once ffmpeg writes into them, both partial files are on the program's records.
        ASSERT_TRUE(wait_until(
            [&] {
                int written = 0;
                for (const QFileInfo& f : QDir(out).entryInfoList({"*.korva-partial-?.mp4", "*.korva-partial.mp4"}))
                    written += f.size() > 0 && !f.fileName().endsWith("-9.mp4") ? 1 : 0;
                return written == 2;
            },
            30000));
        run.send(SIGKILL);
        EXPECT_EQ(run.finish(), -1);
    }
    // Its ffmpeg children die with their pipe; wait until none writes there any more.
    const auto writing = [&out] {
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs))
            if (read_all("/proc/" + pid + "/cmdline").contains(out.toUtf8()))
                return true;
        return false;
    };
    ASSERT_TRUE(wait_until([&] { return !writing(); }, 20000));
    const CliRun next = run_cli({"--set", "encoder=libx264", "--set", "preset=ultrafast", "--dest",
                                 dir.filePath("elsewhere"), make_clip(dir.path(), "tiny.mp4")});
    EXPECT_EQ(next.exit_code, 0) << next.err.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"first.korva-partial-9.mp4"})
        << "both leftovers go, the user's look-alike stays";
    EXPECT_EQ(read_all(out + "/first.korva-partial-9.mp4"), "the user's own file");
}
