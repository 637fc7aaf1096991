#pragma once

#include <QColor>
#include <QHash>
#include <QIdentityProxyModel>

namespace korva {

// Turns the queue rows' tags into colours ("failed" wins over "retry", which
// wins over the stripe tags), marks failed rows with the error sign, and shows
// every cell's whole text as its tooltip, since narrow columns cut it.
class QueueRowColors : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    struct Colors {
        QColor background;
        QColor foreground;
    };
    void set_tag_colors(const QHash<QString, Colors>& colors);
    // While the run is paused its running rows say so ("running (paused)").
    void set_paused(bool paused);
    // While several files encode at once, each running row shows how far its
    // file is ("running 42%"); the percentages by source path.
    void set_running_progress(const QHash<QString, double>& percents);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    void status_column_changed();
    QString source_path(const QModelIndex& index) const;

    QHash<QString, Colors> colors_;
    bool paused_ = false;
    QHash<QString, double> percents_;
};

}  // namespace korva
