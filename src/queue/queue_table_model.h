#pragma once

#include "queue/queue_item.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <vector>

namespace korva {

// What one row of the Queue tab shows.
struct QueueRow {
    qint64 id = 0;
    QString file;
    QString folder;
    QString status;
    int attempts = 0;
    QString dest;
    QString output;
    bool retry = false;   // attempts above 1 or failed
    bool failed = false;  // its last turn failed
    QStringList tags;     // "evenrow"/"oddrow", then "retry" and "failed" when set

    static QueueRow from_item(const QueueItem& item);
};

// Flat table behind the queue tree view. Rows are addressed by item id; the
// row tags are model data that the theme turns into colours.
class QueueTableModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { FileColumn, FolderColumn, StatusColumn, AttemptsColumn, DestColumn, OutputColumn, ColumnCount };
    enum Role { IdRole = Qt::UserRole + 1, TagsRole };

    using QAbstractItemModel::QAbstractItemModel;

    // Appends rows at the end in one step; each gets its stripe tag from its position.
    void append_rows(std::vector<QueueRow> rows);
    // Rewrites the row of `row.id` and its tags; does nothing when there is none.
    void update_row(QueueRow row);
    void remove_ids(const QSet<qint64>& ids);
    void clear_rows();
    // Gives every row its stripe tag from its position again, keeping "retry" and "failed".
    void restripe();

    int row_of(qint64 id) const;  // -1 when absent
    qint64 id_at(int row) const;
    const QueueRow& row_data(int row) const { return rows_[static_cast<size_t>(row)]; }
    int row_count() const { return static_cast<int>(rows_.size()); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QStringList tags_for(int position, bool retry, bool failed = false);

private:
    void reindex();

    std::vector<QueueRow> rows_;
    QHash<qint64, int> position_;
};

}  // namespace korva
