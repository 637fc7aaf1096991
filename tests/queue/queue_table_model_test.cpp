/*
 * Checks the table model that displays the queue and the helper functions that keep it in step
 * with the queue. Rows are built from item copies and found by item id, so a change made in the
 * QueueManager reaches the table through update_row, refresh_rows or refresh_all_rows. The tests
 * therefore change the queue first, pass the change on, and then read cells, tags or row data back
 * from the model.
 */
#include "queue/queue_manager.h"
#include "queue/queue_rows.h"
#include "queue/queue_table_model.h"

#include <gtest/gtest.h>

using namespace korva;

namespace {

// The rows are snapshots in queue order. An item changed afterwards needs a fresh row made from a
// new copy.
std::vector<QueueRow> rows_of(QueueManager& q)
{
    std::vector<QueueRow> rows;
    for (const auto& item : q.items())
        rows.push_back(QueueRow::from_item(q.copy_of(item)));
    return rows;
}

}  // namespace

TEST(QueueTableModel, ShowsCellsOfEachItemKeyedById)
{
    QueueManager q;
    auto a = q.add_file("/videos/holiday/a clip.mp4", "/out");
    QueueTableModel model;
    model.append_rows(rows_of(q));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), 6);
    auto cell = [&](int col) { return model.data(model.index(0, col)).toString(); };
    EXPECT_EQ(cell(QueueTableModel::FileColumn), "a clip.mp4");
    EXPECT_EQ(cell(QueueTableModel::FolderColumn), "/videos/holiday");
    EXPECT_EQ(cell(QueueTableModel::StatusColumn), "pending");
    // Cells are compared as text, so the number of attempts appears here as a string.
    EXPECT_EQ(cell(QueueTableModel::AttemptsColumn), "0");
    EXPECT_EQ(cell(QueueTableModel::DestColumn), "/out");
    EXPECT_EQ(cell(QueueTableModel::OutputColumn), "");
    EXPECT_EQ(model.data(model.index(0, 0), QueueTableModel::IdRole).toLongLong(), a->id);
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), "Dest Folder");
}

// Stripe tags depend on the row's position, while "retry" and "failed" depend on the item. With
// attempts at 2, b in row 1 is "oddrow" and "retry"; c in row 2 has failed after one attempt and
// gets all three kinds of mark.
TEST(QueueTableModel, TagsStripeByPositionAndMarkRetries)
{
    QueueManager q;
    const auto items = q.add_files({"a", "b", "c"}, {});
    q.update(items[1], [](QueueItem& it) { it.attempts = 2; });
    q.update(items[2], [](QueueItem& it) {
        it.attempts = 1;
        it.status = Outcome::Failed;
    });
    QueueTableModel model;
    model.append_rows(rows_of(q));
    auto tags = [&](int row) { return model.data(model.index(row, 0), QueueTableModel::TagsRole).toStringList(); };
    EXPECT_EQ(tags(0), QStringList{"evenrow"});
    EXPECT_EQ(tags(1), (QStringList{"oddrow", "retry"}));
    EXPECT_EQ(tags(2), (QStringList{"evenrow", "retry", "failed"}));  // a failed row has a mark of its own

    // An update rewrites the cells and the tags; "retry" and "failed" stay after a restripe.
    q.update(items[0], [](QueueItem& it) {
        it.status = Outcome::Done;
        it.attempts = 1;
        it.output_path = QStringLiteral("/out/a.mp4");
    });
    model.update_row(QueueRow::from_item(q.copy_of(items[0])));
    EXPECT_EQ(model.data(model.index(0, QueueTableModel::OutputColumn)).toString(), "/out/a.mp4");
    model.remove_ids({items[0]->id});
    // Removing a moves b from row 1 to row 0 and c from row 2 to row 1, so both stripes have to
    // flip while the other tags stay with their items.
    model.restripe();
    EXPECT_EQ(tags(0), (QStringList{"evenrow", "retry"}));
    EXPECT_EQ(tags(1), (QStringList{"oddrow", "retry", "failed"}));
    EXPECT_EQ(model.row_of(items[2]->id), 1);
    // An id without a row answers -1, which callers must check before using it as an index.
    EXPECT_EQ(model.row_of(items[0]->id), -1);
    // Updating a row that is gone does nothing.
    model.update_row(QueueRow::from_item(q.copy_of(items[0])));
    EXPECT_EQ(model.rowCount(), 2);
}

TEST(QueueTableModel, TheStatusColumnTellsAnOutputThatWasNotVerified)
{
    struct Case {
        Outcome status;
        std::optional<bool> verified;
        const char* shown;
    };
    const Case cases[] = {
        {Outcome::Done, false, "done (not verified)"},
        {Outcome::Done, true, "done"},
        {Outcome::Done, std::nullopt, "done"},  // an output that was already there
        {Outcome::Failed, false, "failed"},     // only a done item's verdict shows
        {Outcome::Pending, std::nullopt, "pending"},
    };
    for (const Case& c : cases) {
        QueueManager q;
        const auto item = q.add_file("/videos/a.mp4", {});
        q.update(item, [&c](QueueItem& it) {
            it.status = c.status;
            it.verified = c.verified;
        });
        QueueTableModel model;
        model.append_rows(rows_of(q));
        EXPECT_EQ(model.data(model.index(0, QueueTableModel::StatusColumn)).toString(), c.shown);
        // Taking the first word turns "done (not verified)" into "done". The longer wording
        // belongs to the display and must not leak into the stored status.
        EXPECT_EQ(stored_text(c.status), QString::fromUtf8(c.shown).section(' ', 0, 0)) << "the stored word stays";
    }
}

TEST(QueueTableModel, TakesManyRowsInOneInsertion)
{
    QueueManager q;
    QStringList paths;
    for (int i = 0; i < 10000; ++i)
        paths << QStringLiteral("/v/%1.mp4").arg(i);
    q.add_files(paths, {});
    QueueTableModel model;
    int inserts = 0;
    // The slot runs directly inside append_rows, so the count is complete when that call returns.
    // One signal for 10000 rows means an attached view is told once instead of row by row.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    model.append_rows(rows_of(q));
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(model.rowCount(), 10000);
    EXPECT_EQ(model.data(model.index(9999, 0)).toString(), "9999.mp4");
    model.clear_rows();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(QueueRows, FollowTheQueueThroughAddsChangesMovesAndRemovals)
{
    QueueManager q;
    QueueTableModel model;
    const auto items = q.add_files({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"}, {});
    append_rows(q, model, {items[2]->id, items[0]->id, 999999});  // in the order given; no item, no row
    ASSERT_EQ(model.row_count(), 2);
    EXPECT_EQ(model.row_data(0).file, "c.mp4");

    q.update(items[0], [](QueueItem& it) {
        it.status = Outcome::Failed;
        it.attempts = 2;
        it.output_path = QStringLiteral("/out/a.mkv");
    });
    refresh_rows(q, model, {items[0]->id, items[1]->id});  // b has no row yet: passed over
    ASSERT_EQ(model.row_count(), 2);
    // The reference points into the model, so it is read here before the rows are changed again
    // below.
    const QueueRow& a = model.row_data(model.row_of(items[0]->id));
    EXPECT_EQ(a.status, "failed");
    EXPECT_EQ(a.attempts, 2);
    EXPECT_EQ(a.output, "/out/a.mkv");
    EXPECT_TRUE(a.retry);

    q.move_down({items[0]->id});
    q.remove_ids({items[2]->id});
    // Moving a down gives b, a, c, and removing c leaves b, a. The full refresh takes over that
    // order and also gives b its first row, which refresh_rows had passed over.
    refresh_all_rows(q, model);
    ASSERT_EQ(model.row_count(), 2);
    EXPECT_EQ(model.row_data(0).file, "b.mp4");
    EXPECT_EQ(model.row_data(1).file, "a.mp4");
    EXPECT_EQ(model.row_data(1).status, "failed");
}
