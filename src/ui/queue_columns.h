#pragma once

#include <QObject>
#include <QSet>

class QMenu;
class QTimer;
class QTreeView;

namespace korva {

// Sizes the queue's columns to its pane, so the list reads without scrolling
// sideways: "File" takes the room that is left, the other columns their
// content's width within bounds, the long path columns giving way first when
// the pane is narrow. The headings' context menu hides and shows columns; the
// choice holds for the rest of the session. A column the user widens or
// narrows by hand keeps its width.
class QueueColumns : public QObject {
    Q_OBJECT
public:
    explicit QueueColumns(QTreeView* view);

    // Sizes the columns now (the view does it by itself after changes).
    void fit();
    void set_column_shown(int column, bool shown);
    bool column_shown(int column) const;
    // The headings' menu, one checkable entry per column ("File" always shown).
    QMenu* make_menu(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();

    QTreeView* view_;
    QTimer* timer_;
    QSet<int> hidden_;
    QSet<int> sized_by_user_;
    bool fitting_ = false;
};

}  // namespace korva
