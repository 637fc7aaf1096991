/*
 * Exercises the queue container by itself, without encoding anything: adding, removing, moving,
 * resetting failed items and deriving the outcome shown for an item. The tests keep the item
 * handles that the add calls return, change items through update and read them back through
 * copy_of, or walk items() to check the order. Ids come from one counter for the process, so
 * expected ids are worked out from peek_next_id or from a neighbouring item and not written as
 * fixed numbers.
 */
#include "queue/queue_manager.h"

#include <gtest/gtest.h>

#include <map>

using namespace korva;

namespace {

// Builds a queue of single-letter items and moves the starred ones.
QString moved(const QString& layout, bool up)
{
    QueueManager q;
    std::map<QString, qint64> ids;
    QSet<qint64> selected;
    // The first character is the name and a trailing star selects the item, so "B*" queues B and
    // puts its new id into the set.
    for (const QString& token : layout.split(' ')) {
        const QString name = token.left(1);
        auto item = q.add_file(name, {});
        ids[name] = item->id;
        if (token.endsWith('*'))
            selected.insert(item->id);
    }
    up ? q.move_up(selected) : q.move_down(selected);
    QStringList order;
    for (const auto& item : q.items())
        order << item->src_path;
    return order.join(' ');
}

}  // namespace

// The expected orders match a pass that swaps a selected item with its neighbour unless that
// neighbour is selected too. For "A B* C* D" moved up, B passes A (B A C D), then C passes A (B C
// A D). In "A* B* C" A has nowhere to go and B may not pass it, so nothing changes. Moving down
// scans from the end.
TEST(QueueMoves, FollowTheSinglePassSwapRule)
{
    struct Case {
        const char* layout;
        bool up;
        const char* expected;
    } cases[] = {
        {"A B* C* D", true, "B C A D"},  {"A* B C*", true, "A C B"},
        {"A* B* C", true, "A B C"},      {"A B* C*", false, "A B C"},
        {"A* B C D*", false, "B A C D"}, {"A* B C", true, "A B C"},        // first item selected: stays
        {"A B C*", false, "A B C"},                                        // last item selected: stays
        {"A B C* D", false, "A B D C"},  {"A B* C* D", false, "A D B C"},  // a block moves down as one
        {"A B C", true, "A B C"},                                          // nothing selected
    };
    for (const Case& c : cases)
        EXPECT_EQ(moved(c.layout, c.up), c.expected) << c.layout << (c.up ? " up" : " down");
}

TEST(QueueIds, AreProcessWideAndNeverReused)
{
    QueueManager q;
    const qint64 first = QueueManager::peek_next_id();
    auto a = q.add_file("/v/a.mp4", {});
    auto again = q.add_file("/v/a.mp4", {});
    // Peeking must not use up the id: the next item added gets exactly the number that was peeked.
    EXPECT_EQ(a->id, first);
    // The same path may be queued twice, and the two entries stay apart by id.
    EXPECT_NE(a->id, again->id);
    q.add_file("/v/c.mp4", {});
    q.clear();
    // The two a.mp4 entries and c.mp4 took first to first + 2. Clearing the queue does not wind
    // the counter back, so the next id is first + 3.
    EXPECT_EQ(q.add_file("/v/d.mp4", {})->id, first + 3);
    // A second queue draws from the same counter.
    QueueManager other;
    EXPECT_EQ(other.add_file("/v/e.mp4", {})->id, first + 4);
}

TEST(QueueAdd, AppendsItemsWithInitialFields)
{
    QueueManager q;
    const auto items = q.add_files({"/v/a.mp4", "/v/b.mkv"}, "/out");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->id, items[0]->id + 1);
    const QueueItem copy = q.copy_of(items[0]);
    EXPECT_EQ(copy.src_path, "/v/a.mp4");
    EXPECT_EQ(copy.dest_folder, "/out");
    EXPECT_EQ(stored_text(copy.status), "pending");
    EXPECT_EQ(copy.attempts, 0);
    EXPECT_FALSE(copy.last_error.has_value());
    EXPECT_FALSE(copy.output_path.has_value());
    EXPECT_TRUE(copy.src_info.isEmpty());
    EXPECT_EQ(q.pending().size(), 2u);
}

TEST(QueueRemove, DropsOnlyMatchingIdsAndKeepsOrder)
{
    QueueManager q;
    const auto items = q.add_files({"a", "b", "c", "d"}, {});
    // An id without an item is ignored. The number works as an unknown id as long as the
    // process-wide counter has not climbed that far.
    q.remove_ids({items[1]->id, 999999});
    q.remove_ids({});
    QStringList order;
    for (const auto& item : q.items())
        order << item->src_path;
    EXPECT_EQ(order, (QStringList{"a", "c", "d"}));
    // The worker may still hold a removed item.
    EXPECT_EQ(items[1]->src_path, "b");
}

TEST(QueueRetryFailed, ResetsOnlyFailedItems)
{
    QueueManager q;
    const auto items = q.add_files({"done", "skipped", "failed", "pending"}, {});
    // Matched to the paths above by index, so index 2 is the failed item.
    const Outcome states[] = {Outcome::Done, Outcome::Skipped, Outcome::Failed, Outcome::Pending};
    for (size_t i = 0; i < items.size(); ++i)
        q.update(items[i], [&](QueueItem& it) {
            it.status = states[i];
            it.attempts = 3;
            it.last_error = QStringLiteral("Encode failed");
        });
    q.retry_failed();
    for (size_t i = 0; i < items.size(); ++i) {
        const QueueItem it = q.copy_of(items[i]);
        if (i == 2) {
            EXPECT_EQ(stored_text(it.status), "pending");
            EXPECT_EQ(it.attempts, 0);
            EXPECT_FALSE(it.last_error.has_value());
        } else {
            EXPECT_EQ(it.status, states[i]);
            EXPECT_EQ(it.attempts, 3);
        }
    }
    // The item that was pending from the start and the one just reset.
    EXPECT_EQ(q.pending().size(), 2u);
}

TEST(QueuePending, IsEmptyForAnEmptyQueue)
{
    QueueManager q;
    EXPECT_TRUE(q.pending().empty());
    q.move_up({1});
    q.move_down({1});
    EXPECT_EQ(q.size(), 0);
}

TEST(QueueItemOutcome, IsTheStatusExceptADoneItemWhoseOutputWasNotFoundWhole)
{
    const struct {
        Outcome status;
        std::optional<bool> verified;
        Outcome outcome;
    } cases[] = {
        {Outcome::Done, false, Outcome::NotVerified},       {Outcome::Done, true, Outcome::Done},
        {Outcome::Done, std::nullopt, Outcome::Done},  // an output that was already there
        {Outcome::Failed, false, Outcome::Failed},     // only a done item's verdict counts
        {Outcome::Skipped, std::nullopt, Outcome::Skipped}, {Outcome::Running, std::nullopt, Outcome::Running},
        {Outcome::Pending, false, Outcome::Pending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(stored_text(c.status).toStdString());
        QueueItem item;
        item.status = c.status;
        item.verified = c.verified;
        EXPECT_EQ(item_outcome(item), c.outcome);
        // The shown text has to follow the derived outcome and not the raw status, or an
        // unverified output would read as plainly done.
        EXPECT_EQ(shown_status_text(item), shown_text(c.outcome));
    }
}
