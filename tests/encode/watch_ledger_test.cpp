// The watch's ledger and its settle rule.
#include "encode/watch_ledger.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// The first half of the identity is fixed at 1, so the tests vary only the inode.
FileStamp stamp(quint64 inode, qint64 size, qint64 modified, qint64 changed)
{
    FileStamp s;
    s.id = {1, inode};
    s.size = size;
    s.modified_ns = modified;
    s.changed_ns = changed;
    return s;
}

}  // namespace

TEST(WatchLedger, WantsWhatIsNewChangedOrFailedTooFewTimesAcrossARestart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ledger.json");
    const FileStamp a = stamp(10, 100, 1, 1);
    const FileStamp b = stamp(11, 100, 1, 1);
    {
        // This ledger ends with the block, so whatever the next one knows must have come from the
        // saved file.
        WatchLedger ledger;
        QString why;
        ASSERT_TRUE(ledger.load(path, &why)) << "a missing ledger is an empty one";
        EXPECT_TRUE(ledger.wanted("/v/a.mp4", a, 2));
        ledger.record("/v/a.mp4", a, Outcome::Done, "/out/a.mp4");
        ledger.record("/v/b.mp4", b, Outcome::Failed, {});
        ASSERT_TRUE(ledger.save(path, &why)) << why.toStdString();
    }
    WatchLedger ledger;
    QString why;
    ASSERT_TRUE(ledger.load(path, &why)) << why.toStdString();
    EXPECT_FALSE(ledger.wanted("/v/a.mp4", a, 2)) << "done stays done after a restart";
    // The path was handed to record() with the finished source, and it is recognised as an output
    // after the reload.
    EXPECT_TRUE(ledger.is_output("/out/a.mp4"));
    // Any change of identity, size, modification or change time makes it new again.
    for (const FileStamp& changed :
         {stamp(12, 100, 1, 1), stamp(10, 101, 1, 1), stamp(10, 100, 2, 1), stamp(10, 100, 1, 2)})
        EXPECT_TRUE(ledger.wanted("/v/a.mp4", changed, 2));
    // A failure is tried again up to max_retries more times, counted across restarts.
    EXPECT_TRUE(ledger.wanted("/v/b.mp4", b, 2));
    // The count was 1 when loaded and becomes 2 here, then 3 below. With max_retries at 2 the file
    // is wanted at 1 and 2 failures and given up at 3.
    ledger.record("/v/b.mp4", b, Outcome::Failed, {});
    EXPECT_TRUE(ledger.wanted("/v/b.mp4", b, 2));
    ledger.record("/v/b.mp4", b, Outcome::Failed, {});
    EXPECT_FALSE(ledger.wanted("/v/b.mp4", b, 2)) << "three failures: one try and two retries";
    EXPECT_EQ(ledger.entry("/v/b.mp4")->failures, 3);

    // A ledger that is not one is refused, never taken for an empty one.
    test::write_file(path, "{\"format\": \"something\"}");
    EXPECT_FALSE(ledger.load(path, &why));
    EXPECT_EQ(why, "it is not a watch ledger");
}

TEST(SettleTracker, AFileIsSettledOnlyWhenSeenUnchangedForTheWholeTime)
{
    SettleTracker settle;
    const FileStamp first = stamp(1, 100, 1, 1);
    const FileStamp grown = stamp(1, 200, 2, 2);
    EXPECT_FALSE(settle.settled("/v/a", first, 0, 1000)) << "a first sight is never settled";
    EXPECT_FALSE(settle.settled("/v/a", first, 999, 1000));
    // 1500 is past the wait counted from the first sight at 0, yet the new stamp wins and the
    // count restarts at 1500. At 2400 only 900 have passed; at 2500 exactly 1000 have, and
    // reaching the limit is enough.
    EXPECT_FALSE(settle.settled("/v/a", grown, 1500, 1000)) << "a change starts the wait again";
    EXPECT_FALSE(settle.settled("/v/a", grown, 2400, 1000));
    EXPECT_TRUE(settle.settled("/v/a", grown, 2500, 1000));
    // A path not seen before starts its own wait, whatever is known of /v/a. Even a wait of 0
    // needs an earlier sighting to compare with, so two calls at the same time give false, then
    // true.
    EXPECT_FALSE(settle.settled("/v/b", first, 0, 0));
    EXPECT_TRUE(settle.settled("/v/b", first, 0, 0)) << "with no wait, the second sight";
}
