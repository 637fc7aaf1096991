/*
 * Answers the view's requests for colours and tooltips from the source row's tags and text, and
 * passes the other roles through. Colours are looked up on each request, so a new table needs no
 * more than a signal to repaint.
 */
#include "ui/queue_row_colors.h"

#include "queue/queue_table_model.h"

#include <QBrush>

namespace korva {

void QueueRowColors::set_tag_colors(const QHash<QString, Colors>& colors)
{
    colors_ = colors;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

QVariant QueueRowColors::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ToolTipRole) {
        const QString text = QIdentityProxyModel::data(index, Qt::DisplayRole).toString();
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole)
        return QIdentityProxyModel::data(index, role);
    const QStringList tags = QIdentityProxyModel::data(index, QueueTableModel::TagsRole).toStringList();
    const Colors* chosen = nullptr;
    for (const QString& tag : tags) {
        auto it = colors_.constFind(tag);
        if (it == colors_.constEnd())
            continue;
        // The first tag with colours holds unless a later one is "retry", so "oddrow" then "retry"
        // ends on the retry colours, as does the reverse order.
        if (!chosen || tag == QLatin1String("retry"))
            chosen = &it.value();
    }
    if (!chosen)
        return QIdentityProxyModel::data(index, role);
    const QColor& c = role == Qt::BackgroundRole ? chosen->background : chosen->foreground;
    return c.isValid() ? QVariant(QBrush(c)) : QVariant();
}

}  // namespace korva
