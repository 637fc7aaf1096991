#pragma once

#include <QtGlobal>

#include <vector>

namespace korva {

class QueueManager;
class QueueTableModel;

// Keeps the queue table's rows in step with the queue's items (window thread).

// Rewrites the rows of `ids` from their items; ids with no item or no row are passed over.
void refresh_rows(const QueueManager& queue, QueueTableModel& model, const std::vector<qint64>& ids);
// Rebuilds every row, in queue order.
void refresh_all_rows(const QueueManager& queue, QueueTableModel& model);
// Appends rows for the items of `ids`, in that order.
void append_rows(const QueueManager& queue, QueueTableModel& model, const std::vector<qint64>& ids);

}  // namespace korva
