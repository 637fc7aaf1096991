/*
 * Sits between the queue's model and its view, rewriting the answers for a few roles and passing
 * the rest through. The setters store tag colours, the pause state and percentages, then announce
 * the affected cells and roles with dataChanged, upon which the view asks data() again. Row tags
 * and source paths are read from the model underneath, so the texts made up here never feed back
 * into them.
 */
#include "ui/queue_row_colors.h"

#include "queue/queue_table_model.h"

#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QStyle>

namespace korva {

void QueueRowColors::set_tag_colors(const QHash<QString, Colors>& colors)
{
    colors_ = colors;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

void QueueRowColors::status_column_changed()
{
    if (rowCount() > 0)
        emit dataChanged(index(0, QueueTableModel::StatusColumn), index(rowCount() - 1, QueueTableModel::StatusColumn),
                         {Qt::DisplayRole});
}

void QueueRowColors::set_paused(bool paused)
{
    // RunStatusBar calls this on each tick of its timer; returning early on an unchanged value
    // spares the view a repaint of the column.
    if (paused_ == paused)
        return;
    paused_ = paused;
    status_column_changed();
}

void QueueRowColors::set_running_progress(const QHash<QString, double>& percents)
{
    if (percents_ == percents)
        return;
    percents_ = percents;
    status_column_changed();
}

// Builds the key for percents_, which has to match the path the run reports: folder "/v" and file
// "a.mkv" give "/v/a.mkv". A row without a file name gives an empty string.
QString QueueRowColors::source_path(const QModelIndex& index) const
{
    const QString folder =
        QIdentityProxyModel::data(index.siblingAtColumn(QueueTableModel::FolderColumn), Qt::DisplayRole).toString();
    const QString file =
        QIdentityProxyModel::data(index.siblingAtColumn(QueueTableModel::FileColumn), Qt::DisplayRole).toString();
    return file.isEmpty() ? QString() : QDir(folder).filePath(file);
}

QVariant QueueRowColors::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole && index.column() == QueueTableModel::StatusColumn &&
        (paused_ || !percents_.isEmpty())) {
        QString status = QIdentityProxyModel::data(index, role).toString();
        // Compared with the model's own text, so a pending or failed row stays as it is even while
        // paused.
        if (status != QLatin1String("running"))
            return status;
        const auto percent = percents_.constFind(source_path(index));
        if (percent != percents_.constEnd())
            status += QStringLiteral(" %1%").arg(QString::number(*percent, 'f', 0));
        // A file at 41.7 percent in a paused run reads "running 42% (paused)"; one without an
        // entry in percents_ reads "running (paused)".
        return paused_ ? status + QStringLiteral(" (paused)") : status;
    }
    if (role == Qt::ToolTipRole && index.column() == QueueTableModel::FileColumn) {
        // The file's whole path: its name and folder, however narrow the columns.
        const QString path = source_path(index);
        return path.isEmpty() ? QVariant() : QVariant(path);
    }
    if (role == Qt::ToolTipRole) {
        // Asks the base class, so a running row's tooltip is the plain status without percentage
        // or pause.
        const QString text = QIdentityProxyModel::data(index, Qt::DisplayRole).toString();
        // An empty destination is a choice too: the item was added without one.
        if (text.isEmpty() && index.column() == QueueTableModel::DestColumn)
            return QStringLiteral("No destination folder: the output goes beside its source");
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (role == Qt::DecorationRole && index.column() == QueueTableModel::StatusColumn) {
        // A failed row's status carries the error sign, whatever the theme's colours.
        const QStringList tags = QIdentityProxyModel::data(index, QueueTableModel::TagsRole).toStringList();
        if (tags.contains(QLatin1String("failed")))
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
    }
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole)
        return QIdentityProxyModel::data(index, role);
    const QStringList tags = QIdentityProxyModel::data(index, QueueTableModel::TagsRole).toStringList();
    // "failed" wins over "retry", which wins over the stripes.
    const Colors* chosen = nullptr;
    // Starting below 0 lets a stripe tag win when nothing stronger has a colour. With a stripe and
    // "failed", the stripe is taken at rank 0 and then replaced at rank 2; among equal ranks the
    // first stays.
    int rank = -1;
    for (const QString& tag : tags) {
        auto it = colors_.constFind(tag);
        if (it == colors_.constEnd())
            continue;
        const int tag_rank = tag == QLatin1String("failed") ? 2 : tag == QLatin1String("retry") ? 1 : 0;
        if (tag_rank > rank) {
            chosen = &it.value();
            rank = tag_rank;
        }
    }
    if (!chosen)
        return QIdentityProxyModel::data(index, role);
    const QColor& c = role == Qt::BackgroundRole ? chosen->background : chosen->foreground;
    // An invalid colour gives an empty value, which leaves the view its own default.
    return c.isValid() ? QVariant(QBrush(c)) : QVariant();
}

}  // namespace korva
