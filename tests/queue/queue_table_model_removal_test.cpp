// Removing rows from the queue table: a few neighbouring runs are announced as
// removals, many scattered rows as one reset; either way the rest keep their
// order, their positions and the tags they had.
#include "queue/queue_manager.h"
#include "queue/queue_table_model.h"

#include <gtest/gtest.h>

using namespace korva;

namespace {

// One removal scenario, with the signals the model must emit for it. Positions refer to the table
// before anything is removed.
struct RemovalCase {
    const char* name;
    int rows;
    std::function<bool(int)> removed;  // by position
    int removals;                      // rowsRemoved signals expected; 0 with a reset
    int resets;
};

}  // namespace

TEST(QueueTableModelRemoval, KeepsOrderPositionsAndTagsOfTheRest)
{
    // Positions 1, 2 and 5 of eight form two runs, 1 to 2 and 5 alone, hence two signals for three
    // rows. The even positions of 1000 form 500 runs of one row, which must arrive as a single
    // reset. An empty id set must emit neither signal.
    const std::vector<RemovalCase> cases{
        {"one row", 5, [](int p) { return p == 2; }, 1, 0},
        {"two runs", 8, [](int p) { return p == 1 || p == 2 || p == 5; }, 2, 0},
        {"every other of many", 1000, [](int p) { return p % 2 == 0; }, 0, 1},
        {"nothing", 4, [](int) { return false; }, 0, 0},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.name);
        QueueManager q;
        QStringList paths;
        for (int i = 0; i < c.rows; ++i)
            paths << QStringLiteral("/v/%1.mp4").arg(i);
        const auto items = q.add_files(paths, {});
        std::vector<QueueRow> rows;
        for (const auto& item : items)
            rows.push_back(QueueRow::from_item(q.copy_of(item)));
        QueueTableModel model;
        model.append_rows(std::move(rows));

        // Connected after append_rows, so the insertion of the rows cannot disturb the counts.
        int removals = 0, resets = 0;
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removals; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        QSet<qint64> ids;
        std::vector<int> kept;
        // kept[row] becomes the old position of the row that ends up at that place. With position
        // 2 gone from five, kept is 0, 1, 3, 4, so row 2 must now show item 3.
        for (int p = 0; p < c.rows; ++p) {
            if (c.removed(p))
                ids.insert(items[static_cast<size_t>(p)]->id);
            else
                kept.push_back(p);
        }
        model.remove_ids(ids);

        EXPECT_EQ(removals, c.removals);
        EXPECT_EQ(resets, c.resets);
        ASSERT_EQ(model.rowCount(), static_cast<int>(kept.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            const int was = kept[static_cast<size_t>(row)];
            const qint64 id = items[static_cast<size_t>(was)]->id;
            EXPECT_EQ(model.id_at(row), id);
            EXPECT_EQ(model.row_of(id), row);
            EXPECT_EQ(model.data(model.index(row, 0)).toString(), QStringLiteral("%1.mp4").arg(was));
            // The stripe is worked out from the old position: item 3 moves to row 2 and still
            // carries the tags of row 3.
            EXPECT_EQ(model.row_data(row).tags, QueueTableModel::tags_for(was, false)) << "tags stay until a rebuild";
        }
        // The lookup by id must forget removed rows too, or a later update would hit a neighbour.
        for (const qint64 id : ids)
            EXPECT_EQ(model.row_of(id), -1);
    }
}
