/*
 * Copies queue items into table rows, by id or for the whole queue, taking each item's fields
 * through copy_of so a row does not mix two states of an item being changed by the worker.
 */
#include "queue/queue_rows.h"

#include "queue/queue_manager.h"
#include "queue/queue_table_model.h"

namespace korva {

namespace {

std::vector<QueueRow> rows_of(const QueueManager& queue, const std::vector<qint64>& ids)
{
    std::vector<QueueRow> rows;
    rows.reserve(ids.size());
    // The pointer from find keeps the item alive for copy_of even if it leaves the queue in
    // between.
    for (qint64 id : ids)
        if (QueueItemPtr item = queue.find(id))
            rows.push_back(QueueRow::from_item(queue.copy_of(item)));
    return rows;
}

}  // namespace

void refresh_rows(const QueueManager& queue, QueueTableModel& model, const std::vector<qint64>& ids)
{
    for (QueueRow& row : rows_of(queue, ids))
        model.update_row(std::move(row));
}

void refresh_all_rows(const QueueManager& queue, QueueTableModel& model)
{
    std::vector<QueueRow> rows;
    for (const QueueItemPtr& item : queue.items())
        rows.push_back(QueueRow::from_item(queue.copy_of(item)));
    model.clear_rows();
    model.append_rows(std::move(rows));
}

void append_rows(const QueueManager& queue, QueueTableModel& model, const std::vector<qint64>& ids)
{
    model.append_rows(rows_of(queue, ids));
}

}  // namespace korva
