#pragma once

#include <QColor>
#include <QHash>
#include <QIdentityProxyModel>

namespace korva {

// Turns the queue rows' tags into colours. "retry" wins over the stripe tags.
class QueueRowColors : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    struct Colors {
        QColor background;
        QColor foreground;
    };
    void set_tag_colors(const QHash<QString, Colors>& colors);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    QHash<QString, Colors> colors_;
};

}  // namespace korva
