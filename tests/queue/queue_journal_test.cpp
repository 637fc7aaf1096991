// The queue journal's format and its keeper: round trips, broken journals set
// aside, bursts of changes written as one.
#include "queue/journal_keeper.h"
#include "queue/queue_journal.h"
#include "queue/queue_manager.h"
#include "support/queue_test_context.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// Short way to an item with the fields most tests here need; the others keep their defaults.
QueueItem item(const QString& path, Outcome status, int attempts = 0)
{
    QueueItem it;
    it.src_path = path;
    it.status = status;
    it.attempts = attempts;
    return it;
}

}  // namespace

TEST(QueueJournal, KeepsEveryFieldAnItemRunsAgainWith)
{
    QueueJournal j;
    j.run_active = true;
    j.settings = QJsonObject{{"encoder", "libx265"}, {"quality", 24}};
    // The path holds a space and a letter outside ASCII, so the round trip also covers the text
    // encoding.
    QueueItem done = item("/v/ä b.mkv", Outcome::Done, 1);
    done.dest_folder = "/out";
    done.output_path = "/out/ä b.mp4";
    done.verified = false;
    done.plan_info = {{"encoder", "libx265"}, {"crf", 24}};
    done.src_info = {{"codec", "h264"}, {"res", "1920x1080"}};
    QueueItem failed = item("/v/c.mp4", Outcome::Failed, 3);
    failed.last_error = "Encode failed";
    failed.failure_cause = "ffprobe: Invalid data found when processing input";
    failed.plan_info = done.plan_info;
    // The running item must come back as Running with its 2 attempts; reading a journal does not
    // reset it to pending.
    j.items = {done, failed, item("/v/d.mp4", Outcome::Running, 2)};

    const QByteArray bytes = journal_bytes(j);
    // Two items carry the same plan and the third has none. Written out per item, the key would
    // occur twice.
    EXPECT_EQ(bytes.count("\"crf\""), 1) << "a plan shared by items is kept once";
    QString why;
    const auto back = parse_journal(bytes, &why);
    ASSERT_TRUE(back) << why.toStdString();
    EXPECT_TRUE(back->run_active);
    EXPECT_EQ(back->settings, j.settings);
    ASSERT_EQ(back->items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const QueueItem& a = j.items[i];
        const QueueItem& b = back->items[i];
        EXPECT_EQ(b.src_path, a.src_path);
        EXPECT_EQ(b.dest_folder, a.dest_folder);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.attempts, a.attempts);
        EXPECT_EQ(b.last_error, a.last_error);
        EXPECT_EQ(b.failure_cause, a.failure_cause);
        EXPECT_EQ(b.output_path, a.output_path);
        EXPECT_EQ(b.verified, a.verified);
        EXPECT_EQ(b.plan_info, a.plan_info);
        EXPECT_EQ(b.src_info, a.src_info);
    }
    EXPECT_EQ(back->unfinished(), 2);
}

TEST(QueueJournal, BrokenJournalsAreSetAsideWithWhatIsWrong)
{
    QueueJournal good;
    good.items = {item("/v/a.mp4", Outcome::Pending)};
    // The broken variants are made by replacing text in this valid journal, so they depend on its
    // exact spelling, such as the space after a colon. If the format changed, a replacement would
    // find nothing, the journal would stay valid and its case would fail.
    const QByteArray whole = journal_bytes(good);
    QByteArray future = whole;
    future.replace("\"version\": 1", "\"version\": 7");
    QByteArray wrong_status = whole;
    wrong_status.replace("\"pending\"", "\"exploded\"");
    QByteArray wrong_type = whole;
    wrong_type.replace("\"attempts\": 0", "\"attempts\": \"none\"");
    QByteArray no_items = whole;
    no_items.replace("\"items\"", "\"things\"");

    // `why` is the start of the expected message, so further detail may follow it. Items are
    // numbered from 1 in these messages: the one at index 0 is "item 1".
    const struct {
        const char* what;
        QByteArray bytes;
        QString why;
    } cases[] = {
        {"empty", "", "it is empty"},
        {"truncated", whole.left(whole.size() / 2), "it is not valid JSON"},
        {"not a journal", R"({"format":"something else"})", "it is not a queue journal"},
        {"future version", future, "it was written by a newer version (journal version 7; this one reads 1)"},
        {"unknown status", wrong_status, "item 1: \"exploded\" is no item status"},
        {"wrong type", wrong_type, "item 1: \"attempts\" is not a whole number"},
        {"no items", no_items, "\"items\" is not a list"},
        {"a list", "[1, 2]", "it is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder per case, so a journal set aside earlier cannot be mistaken for this one's.
        QTemporaryDir dir;
        const QString path = dir.filePath("queue_journal.json");
        test::write_file(path, c.bytes);
        test::TestContext t;
        QueueManager queue;
        JournalKeeper keeper(t.ctx, queue, path);
        const JournalKeeper::Found found = keeper.read();
        EXPECT_EQ(found.kind, JournalKeeper::Found::Broken);
        EXPECT_TRUE(found.why.startsWith(c.why)) << found.why.toStdString();
        const QString aside = keeper.set_aside(true);
        EXPECT_TRUE(QFileInfo(aside).fileName().startsWith("queue_journal-")) << aside.toStdString();
        EXPECT_TRUE(aside.endsWith(".broken.json")) << aside.toStdString();
        // Holds for the empty journal as well: it too is moved and comes back as an empty file.
        EXPECT_EQ(test::read_all(aside), c.bytes) << "set aside as it was";
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(QueueJournal, HugeJournalsAndLinksAreRefusedUnread)
{
    QTemporaryDir dir;
    test::TestContext t;
    QueueManager queue;
    const QString huge = dir.filePath("huge.json");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that has to be refused. The inner scope
        // closes the file before the keeper looks at it.
        ASSERT_TRUE(f.resize(QueueJournal::MAX_BYTES + 1));  // sparse: no disk taken
    }
    const JournalKeeper::Found big = JournalKeeper(t.ctx, queue, huge).read();
    EXPECT_EQ(big.kind, JournalKeeper::Found::Broken);
    EXPECT_EQ(big.why, "it is larger than 256 MB");

    const QString target = dir.filePath("elsewhere.json");
    // The link leads to a valid journal, so a keeper that followed it would read one item without
    // complaint. The refusal can come from nothing but the link.
    QueueJournal good;
    good.items = {item("/v/a.mp4", Outcome::Pending)};
    test::write_file(target, journal_bytes(good));
    const QString link = dir.filePath("queue_journal.json");
    ASSERT_TRUE(QFile::link(target, link));
    JournalKeeper keeper(t.ctx, queue, link);
    EXPECT_EQ(keeper.read().why, "it is a link or not a file");
    // Never written through: the write is refused until the link is set aside.
    queue.add_file("/v/b.mp4", {});
    QString why;
    // The queue now has a different item than the target, so a write through the link would show
    // in the target's content.
    EXPECT_FALSE(keeper.write_now(&why));
    EXPECT_TRUE(why.contains("is a link")) << why.toStdString();
    EXPECT_EQ(parse_journal(test::read_all(target), &why)->items.size(), 1u) << "the link's target is untouched";
    // Moves the link itself, which frees the name; the write after it then creates a regular file
    // there. The last check shows that the target still has its one item.
    EXPECT_FALSE(keeper.set_aside(true).isEmpty());
    EXPECT_TRUE(keeper.write_now(&why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(parse_journal(test::read_all(target), &why)->items.size(), 1u);
}

TEST(QueueJournal, ChangesAreWrittenWithinASecondAndBurstsTogether)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("queue_journal.json");
    test::TestContext t;
    QueueManager queue;
    {
        JournalKeeper keeper(t.ctx, queue, path);
        QString why;
        // Takes the lock, whose file is gone again at the end of the test, before the keeper
        // starts to write.
        ASSERT_TRUE(keeper.acquire(&why)) << why.toStdString();
        keeper.start();
        QStringList many;
        for (int i = 0; i < 500; ++i)
            queue.add_file(QStringLiteral("/v/%1.mp4").arg(i), {});
        // The limit of 1500 ms is the promised second plus some slack. Early rounds may find no
        // journal yet; they give no parsed result and the polling goes on.
        ASSERT_TRUE(test::wait_until(
            [&] {
                QString w;
                const auto j = parse_journal(test::read_all(path), &w);
                return j && j->items.size() == 500;
            },
            1500));
        // These two changes are followed by no wait, so the scope ends before the usual delay has
        // passed. They reach the disk because the keeper writes them as it is destroyed.
        auto first = queue.items().front();
        queue.update(first, [](QueueItem& it) { it.status = Outcome::Done; });
        queue.remove_ids({queue.items().back()->id});
        // The last changes are written when the keeper goes, at the latest.
    }
    QString why;
    const auto j = parse_journal(test::read_all(path), &why);
    ASSERT_TRUE(j) << why.toStdString();
    // 500 added and the last one removed leaves 499; the first is the one marked Done.
    EXPECT_EQ(j->items.size(), 499u);
    EXPECT_EQ(j->items.front().status, Outcome::Done);
    EXPECT_FALSE(QFileInfo::exists(path + ".lock")) << "the lock goes with the keeper";
}

TEST(QueueJournal, SettingAsideNeverReplacesAFileOfTheName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("queue_journal.json");
    test::write_file(path, "not a journal");
    // A file of the user's under the name the journal would take, this second and the next.
    QStringList theirs;
    // The names carry the time to the second. Taking this second and the next keeps the clash in
    // place if the clock ticks over before set_aside runs.
    for (int s = 0; s < 2; ++s) {
        const QString stamp = QDateTime::currentDateTime().addSecs(s).toString("yyyyMMdd-HHmmss");
        theirs << dir.filePath("queue_journal-" + stamp + ".broken.json");
        test::write_file(theirs.last(), "the user's own");
    }
    test::TestContext t;
    QueueManager queue;
    // With the plain name taken, the keeper has to find another one. Replacing a file would show
    // below as lost content, and giving up would return an empty name.
    const QString aside = JournalKeeper(t.ctx, queue, path).set_aside(true);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_FALSE(theirs.contains(aside)) << aside.toStdString();
    EXPECT_EQ(test::read_all(aside), "not a journal");
    for (const QString& file : theirs)
        EXPECT_EQ(test::read_all(file), "the user's own");
}
