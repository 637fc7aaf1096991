/*
 * Holds the queue's rows in a vector, with a hash from item id to row position beside it, and
 * serves them to Qt views as a flat table. Appending and removing bring the hash in step with the
 * vector, and each change is wrapped in the notification Qt expects. Stripe tags come from a row's
 * position, so rows that move up after a removal keep their old stripes until restripe() runs.
 * Views read cells, ids and tags through data(), which looks only at the vector.
 */
#include "queue/queue_table_model.h"

#include <QFileInfo>

namespace korva {

QueueRow QueueRow::from_item(const QueueItem& item)
{
    QueueRow row;
    const QFileInfo info(item.src_path);
    row.id = item.id;
    row.file = info.fileName();
    row.folder = info.path();
    row.status = shown_status_text(item);
    row.attempts = item.attempts;
    row.dest = item.dest_folder;
    row.output = item.output_path.value_or(QString());
    // One attempt that is Done gives false; two attempts that end Done give true, as does a
    // failure on the first.
    row.retry = item.attempts > 1 || item.status == Outcome::Failed;
    row.failed = item.status == Outcome::Failed;
    return row;
}

// Counting starts at 0, so the first row is "evenrow". A failed row at position 3 gets "oddrow",
// "retry", "failed".
QStringList QueueTableModel::tags_for(int position, bool retry, bool failed)
{
    QStringList tags{position % 2 == 0 ? QStringLiteral("evenrow") : QStringLiteral("oddrow")};
    if (retry)
        tags << QStringLiteral("retry");
    if (failed)
        tags << QStringLiteral("failed");
    return tags;
}

void QueueTableModel::append_rows(std::vector<QueueRow> rows)
{
    // An empty range would end before it starts, which beginInsertRows() does not accept.
    if (rows.empty())
        return;
    const int first = row_count();
    // Qt wants the last row inclusive: 3 rows added to 5 are announced as 5 to 7.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.reserve(rows_.size() + rows.size());
    for (QueueRow& row : rows) {
        // Grows with each push_back below, so it is the position this row is about to take.
        const int pos = row_count();
        row.tags = tags_for(pos, row.retry, row.failed);
        // Ids must be unique: insert() overwrites, so a repeated id would make row_of() find only
        // the newer row.
        position_.insert(row.id, pos);
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

void QueueTableModel::update_row(QueueRow row)
{
    const int pos = row_of(row.id);
    if (pos < 0)
        return;
    row.tags = tags_for(pos, row.retry, row.failed);
    // The id and position stay the same, so position_ needs no change.
    rows_[static_cast<size_t>(pos)] = std::move(row);
    emit dataChanged(index(pos, 0), index(pos, ColumnCount - 1));
}

void QueueTableModel::remove_ids(const QSet<qint64>& ids)
{
    // Runs of neighbouring rows to remove, first row to last.
    std::vector<std::pair<int, int>> runs;
    // Positions 1, 2 and 5 become the runs (1, 2) and (5, 5).
    for (int pos = 0; pos < row_count(); ++pos) {
        if (!ids.contains(rows_[static_cast<size_t>(pos)].id))
            continue;
        if (!runs.empty() && runs.back().second == pos - 1)
            runs.back().second = pos;
        else
            runs.emplace_back(pos, pos);
    }
    if (runs.empty())
        return;
    // Each removal costs the model and every attached view a pass over the
    // rows, so many scattered rows go in one pass and a reset instead.
    constexpr size_t kMaxRemovals = 32;
    // Runs are counted, not rows: 500 neighbouring rows are one run and are removed normally. A
    // reset makes views drop their selection and current row, which ordinary removals keep for the
    // rows that stay.
    if (runs.size() > kMaxRemovals) {
        beginResetModel();
        std::erase_if(rows_, [&ids](const QueueRow& row) { return ids.contains(row.id); });
        // Done before the reset is announced, so that listeners asking row_of() get the new
        // positions.
        reindex();
        endResetModel();
        return;
    }
    // From the end so earlier positions stay valid.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        // erase() takes an exclusive end while the run's last row is inclusive, hence the + 1.
        rows_.erase(rows_.begin() + run->first, rows_.begin() + run->second + 1);
        endRemoveRows();
    }
    reindex();
}

void QueueTableModel::clear_rows()
{
    beginResetModel();
    rows_.clear();
    position_.clear();
    endResetModel();
}

void QueueTableModel::restripe()
{
    for (int pos = 0; pos < row_count(); ++pos) {
        QueueRow& row = rows_[static_cast<size_t>(pos)];
        // The old tags are read in full before the assignment replaces them.
        row.tags =
            tags_for(pos, row.tags.contains(QStringLiteral("retry")), row.tags.contains(QStringLiteral("failed")));
    }
    // An empty table has no last row to name. Only the tags role is announced, since no text
    // changed.
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(row_count() - 1, ColumnCount - 1), {TagsRole});
}

int QueueTableModel::row_of(qint64 id) const
{
    return position_.value(id, -1);
}

// Answers 0 when there is no such row, so callers can pass a view's row of -1 unchecked.
qint64 QueueTableModel::id_at(int row) const
{
    if (row < 0 || row >= row_count())
        return 0;
    return rows_[static_cast<size_t>(row)].id;
}

void QueueTableModel::reindex()
{
    position_.clear();
    for (int pos = 0; pos < row_count(); ++pos)
        position_.insert(rows_[static_cast<size_t>(pos)].id, pos);
}

QModelIndex QueueTableModel::index(int row, int column, const QModelIndex& parent) const
{
    // A valid parent would be a row, and rows have no children.
    if (parent.isValid() || row < 0 || row >= row_count() || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column);
}

QModelIndex QueueTableModel::parent(const QModelIndex&) const
{
    return {};
}

int QueueTableModel::rowCount(const QModelIndex& parent) const
{
    // A tree view asks this of rows too; without the 0 each row would appear to contain the whole
    // table.
    return parent.isValid() ? 0 : row_count();
}

int QueueTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QueueTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= row_count())
        return {};
    const QueueRow& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case FileColumn: return row.file;
        case FolderColumn: return row.folder;
        case StatusColumn: return row.status;
        case AttemptsColumn: return row.attempts;
        case DestColumn: return row.dest;
        case OutputColumn: return row.output;
        default: return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == StatusColumn || index.column() == AttemptsColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case IdRole: return row.id;
    case TagsRole: return row.tags;
    default: return {};
    }
}

QVariant QueueTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    // The tooltip tells a heading that a narrow column cuts.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // Indexed by Column, so order and length must follow that enum.
    static const char* headings[] = {"File", "Folder", "Status", "Attempts", "Dest Folder", "Output Path"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(headings[section]);
}

}  // namespace korva
