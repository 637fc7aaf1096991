// The window's queue journal across a real crash: the program is killed in the
// middle of an encode and started again.
#include "app/my_app.h"
#include "queue/journal_keeper.h"
#include "queue/queue_journal.h"
#include "support/crashing_run.h"
#include "support/journal_reading.h"
#include "support/scripted_dialogs.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui_helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;
using test::journal_at;
using test::statuses;

namespace {

// Hashes the whole content, so two digests are equal only when the bytes are. The crash test uses
// this to show that neither run altered a source clip.
QByteArray digest(const QString& path)
{
    return QCryptographicHash::hash(test::read_all(path), QCryptographicHash::Sha256);
}

// Runs the queue window as a process of its own, so it can be killed without taking the test down.
// The arguments go in the order journal, answer, dest, then the files; with no files the queue can
// only come from the journal. The QProcess has no parent, so the caller owns it, and start()
// returns before the process is known to run.
QProcess* start_window(const QString& journal, const QString& answer, const QString& dest, const QStringList& files)
{
    auto* p = new QProcess;
    // setProcessEnvironment replaces the whole environment, so it begins as a copy of the current
    // one with a single variable added.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVA_TEST_BIN_DIR", test::bin_dir());
    p->setProcessEnvironment(env);
    // With both channels merged, one readAll() returns everything the child printed, for the
    // checks as well as the failure messages.
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(test::helper("korva_window_queue"), QStringList{journal, answer, dest} + files);
    return p;
}

}  // namespace

// Plays the crash in two processes sharing one journal and one output folder. The first is killed
// at a moment proved by the journal and the disk together; the second gets no files, so whatever
// it encodes must come from the restored journal.
TEST(QueueJournalWindow, KilledMidEncodeTheRestoredQueueEncodesOnlyWhatWasNotDone)
{
    test::PrivateRecords records;  // the partial file's record, kept apart from the user's
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    const QString dest = dir.filePath("out");
    const QString journal = dir.filePath("config/queue_journal.json");
    QDir().mkpath(src);
    // The kill has to land in b.mp4: if its encode ended between two checks of the wait below, the
    // statuses would never read done, running, pending.
    const QStringList files{test::make_clip(src, "a.mp4"), test::make_clip(src, "b.mp4", 30, "1280x720"),
                            test::make_clip(src, "c.mp4")};
    for (const QString& f : files)
        ASSERT_FALSE(f.isEmpty());
    // Taken before either process starts, so the comparison at the end covers both runs.
    QList<QByteArray> before;
    for (const QString& f : files)
        before << digest(f);

    std::unique_ptr<QProcess> first(start_window(journal, "yes", dest, files));
    ASSERT_TRUE(first->waitForStarted());
    // Killed once the first file is done and the second is being written.
    ASSERT_TRUE(test::wait_until([&] {
        // Another process writes this journal, so it may not be there yet; an empty result just
        // means another round of waiting.
        const auto j = journal_at(journal);
        // A "running" status alone does not prove that output has reached the disk, so the partial
        // file is required too. Without it the later check for leftovers would have nothing to
        // find.
        return j && statuses(*j) == QStringList{"done", "running", "pending"} && test::partial_file_written(dest);
    })) << first->readAll().toStdString();
    const QFileInfo done_before(dest + "/a.mp4");
    ASSERT_TRUE(done_before.exists());
    // QFileInfo caches what it reads, so the time is copied now, before the second run could touch
    // the file.
    const QDateTime done_time = done_before.lastModified();
    // kill() gives the process no chance to clean up, so the second run has only what was already
    // on disk. Waiting for the exit keeps the two processes from overlapping on the same journal.
    first->kill();
    ASSERT_TRUE(first->waitForFinished());

    // Started again, the restore is accepted.
    std::unique_ptr<QProcess> second(start_window(journal, "yes", dest, {}));
    // Nothing kills this process: it must work through the queue and exit by itself within two
    // minutes.
    ASSERT_TRUE(second->waitForFinished(120000));
    const QString said = QString::fromUtf8(second->readAll());
    // The count treats the interrupted file as not done: a is done, while b (running when killed)
    // and c (pending) make the 2.
    EXPECT_TRUE(said.contains("ASKED Restore Queue: Restore the previous queue (3 items, 2 not yet done)?"))
        << said.toStdString();
    EXPECT_TRUE(said.contains("⚠️ Interrupted: " + QDir::toNativeSeparators(files[1]))) << said.toStdString();
    EXPECT_EQ(said.count("🎬 Now encoding:"), 2) << "only b and c are encoded: " << said.toStdString();

    const auto after = journal_at(journal);
    ASSERT_TRUE(after);
    EXPECT_EQ(statuses(*after), (QStringList{"done", "done", "done"}));
    // b.mp4 was begun twice, once in each process, yet only the attempt that ran to its end is
    // counted.
    EXPECT_EQ(after->items[1].attempts, 1) << "the killed attempt does not count";
    EXPECT_EQ(QFileInfo(dest + "/a.mp4").lastModified(), done_time) << "a done file is not encoded again";
    // entryList sorts by name, so the order is fixed, and a leftover partial file would show up as
    // an extra entry.
    EXPECT_EQ(QDir(dest).entryList(QDir::Files), (QStringList{"a.mp4", "b.mp4", "c.mp4"})) << "no partial file is left";
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(digest(files[i]), before[i]) << "source changed: " << files[i].toStdString();
}

namespace {

// A program inside the test process, with `yes` as the answer to its questions. The dialogs are
// handed over to MyApp, so the raw pointer is taken before the move. `app` is declared last and is
// therefore destroyed first, while the window it points to still exists.
struct Window {
    explicit Window(bool yes = false)
    {
        auto owned = std::make_unique<test::ScriptedDialogs>();
        dialogs = owned.get();
        dialogs->yes = yes;
        app = std::make_unique<MyApp>(&window, test::bin_dir(), std::move(owned));
    }
    MainWindow window;
    test::ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<MyApp> app;
};

}  // namespace

// The inner scope matters: both windows are gone before the journal is read and before a third
// window asks to keep it. While the first one lived, that request would be refused like the second
// window's.
TEST(QueueJournalWindow, DecliningSetsTheJournalAsideAndASecondWindowKeepsNoJournal)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("queue_journal.json");
    {
        Window w;
        w.app->keep_queue_journal(journal);
        w.app->queue().add_files({"/videos/one.mp4", "/videos/two.mp4"}, "/out");
        w.app->context().settings.encoder.set("libx264");

        // A second window while the first keeps the journal: it says so and keeps none.
        Window second;
        second.app->keep_queue_journal(journal);
        EXPECT_EQ(second.app->journal(), nullptr);
        ASSERT_EQ(second.dialogs->shown.size(), 1);
        EXPECT_TRUE(second.dialogs->shown[0].text.contains("This window's queue will not be saved."))
            << second.dialogs->shown[0].text.toStdString();
        // This item is bait: had the second window written the journal, three.mp4 would change the
        // two items expected below.
        second.app->queue().add_file("/videos/three.mp4", {});
    }
    const auto kept = journal_at(journal);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->items.size(), 2u) << "only the first window writes the journal";
    EXPECT_EQ(kept->items[1].dest_folder, "/out");
    EXPECT_EQ(kept->settings.value("encoder").toString(), "libx264");

    // Declined: the journal goes aside under a time-stamped name, and the queue starts empty.
    Window w(false);
    w.app->keep_queue_journal(journal);
    EXPECT_EQ(w.dialogs->asked, QStringList{"Restore Queue"});
    EXPECT_EQ(w.app->queue().size(), 0);
    // The pattern needs a hyphen after the name, so a live queue_journal.json in the same folder
    // is not counted.
    const QStringList aside = QDir(dir.path()).entryList({"queue_journal-*.json"});
    ASSERT_EQ(aside.size(), 1);
    // Declining loses nothing: the file set aside still holds both items.
    EXPECT_EQ(journal_at(dir.filePath(aside[0]))->items.size(), 2u);
}

TEST(QueueJournalWindow, AcceptedRestoreBringsBackItemsAndSettings)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("queue_journal.json");
    QueueJournal saved;
    saved.settings = QJsonObject{{"encoder", "libx264"}, {"quality", 30}};
    // One item for each way back: a finished one, a failed one whose 3 attempts must survive, and
    // one never tried.
    for (const auto& [path, status, attempts] :
         {std::tuple{"/v/a.mp4", Outcome::Done, 1}, std::tuple{"/v/b.mp4", Outcome::Failed, 3},
          std::tuple{"/v/c.mp4", Outcome::Pending, 0}}) {
        QueueItem item;
        item.src_path = path;
        item.status = status;
        item.attempts = attempts;
        saved.items.push_back(item);
    }
    test::write_file(journal, journal_bytes(saved));

    Window w(true);
    w.app->keep_queue_journal(journal);
    EXPECT_EQ(w.dialogs->asked, QStringList{"Restore Queue"});
    // Items and settings are read with no wait, so the restore has to be complete when
    // keep_queue_journal returns. Only the log text below is given time to appear.
    const std::vector<QueueItemPtr> items = w.app->queue().items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->status, Outcome::Done);
    EXPECT_EQ(items[1]->status, Outcome::Failed);
    EXPECT_EQ(items[1]->attempts, 3);
    EXPECT_EQ(items[2]->status, Outcome::Pending);
    EXPECT_EQ(w.app->context().settings.encoder.get(), "libx264");
    EXPECT_EQ(w.app->context().settings.quality.get(), 30);
    test::settle();
    // The failed item counts as not yet done along with the pending one, hence 2 of 3.
    EXPECT_TRUE(
        w.window.status_tab->toPlainText().contains("🗂️ Restored the previous queue: 3 items, 2 not yet done."));
}

TEST(QueueJournalWindow, AnUnreadableJournalIsNamedSetAsideAndTheQueueStartsEmpty)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath("queue_journal.json");
    // The JSON breaks off inside the items array, as a half-written file would, so parsing fails
    // although the format and version read well.
    test::write_file(journal, "{\"format\": \"korva-queue-journal\", \"version\": 1, \"items\": [");
    // The answer would be yes, so an empty `asked` shows that no question was put, not that one
    // was declined.
    Window w(true);
    w.app->keep_queue_journal(journal);
    EXPECT_TRUE(w.dialogs->asked.isEmpty()) << "nothing to restore is offered";
    ASSERT_EQ(w.dialogs->shown.size(), 1);
    const QString text = w.dialogs->shown[0].text;
    EXPECT_EQ(w.dialogs->shown[0].kind, MessageKind::Warning);
    EXPECT_TRUE(text.startsWith("The saved queue " + journal + " could not be read: it is not valid JSON"))
        << text.toStdString();
    const QStringList aside = QDir(dir.path()).entryList({"queue_journal-*.broken.json"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(text.contains("It was set aside as " + dir.filePath(aside[0]) + ". The queue starts empty."))
        << text.toStdString();
    EXPECT_EQ(w.app->queue().size(), 0);
    // The journal is kept from here on.
    w.app->queue().add_file("/v/a.mp4", {});
    // The write may come some time after add_file returns, so the journal is polled for rather
    // than read once.
    EXPECT_TRUE(test::wait_until([&] { return journal_at(journal).has_value(); }, 3000));
}
