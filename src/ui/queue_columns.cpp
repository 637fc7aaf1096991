#include "ui/queue_columns.h"

#include "queue/queue_table_model.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

namespace korva {

namespace {

struct Bounds {
    int min_chars;  // in average characters of the view's font
    int max_chars;
    bool gives_way;  // shrinks towards its minimum in a narrow pane
};

// File, Folder, Status, Attempts, Dest Folder, Output Path.
constexpr Bounds kBounds[QueueTableModel::ColumnCount] = {
    {30, 50, true}, {8, 40, true}, {0, 10, false}, {0, 9, false}, {8, 32, true}, {8, 40, true},
};

// The widest cell of `column` among the first rows (a long queue is not measured whole).
int content_width(const QTreeView* view, int column)
{
    constexpr int kRowsMeasured = 1000;
    const QAbstractItemModel* model = view->model();
    const int rows = std::min(model->rowCount(), kRowsMeasured);
    int widest = 0;
    for (int r = 0; r < rows; ++r)
        widest = std::max(widest, view->sizeHintForIndex(model->index(r, column)).width());
    return widest;
}

// Whether every cell of `column` among the first rows is empty (no destination
// or output yet): such a column gives its room to the file names.
bool column_empty(const QTreeView* view, int column)
{
    constexpr int kRowsMeasured = 1000;
    const QAbstractItemModel* model = view->model();
    const int rows = std::min(model->rowCount(), kRowsMeasured);
    for (int r = 0; r < rows; ++r)
        if (!model->data(model->index(r, column)).toString().isEmpty())
            return false;
    return true;
}

constexpr int kEmptyColumnChars = 4;

}  // namespace

QueueColumns::QueueColumns(QTreeView* view) : QObject(view), view_(view), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, &QueueColumns::fit);

    // Long names and paths lose their middle, where they differ least; the tooltip holds them whole.
    view_->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = view_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(QueueTableModel::FileColumn, QHeaderView::Stretch);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& at) {
        QMenu* menu = make_menu(header);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(header->mapToGlobal(at));
    });
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (!fitting_ && column != QueueTableModel::FileColumn)
            sized_by_user_.insert(column);
    });

    QAbstractItemModel* model = view_->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &QueueColumns::schedule);
    connect(model, &QAbstractItemModel::dataChanged, this, &QueueColumns::schedule);
    connect(model, &QAbstractItemModel::modelReset, this, &QueueColumns::schedule);
    view_->installEventFilter(this);
    fit();
}

void QueueColumns::schedule()
{
    // A running timer is not restarted, so constant updates cannot put the fit off indefinitely.
    if (!timer_->isActive())
        timer_->start();
}

bool QueueColumns::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                             event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange))
        schedule();
    // The event is only observed; returning true would keep it from the view.
    return false;
}

void QueueColumns::fit()
{
    QHeaderView* header = view_->header();
    const int columns = std::min<int>(header->count(), QueueTableModel::ColumnCount);
    if (columns == 0)
        return;
    fitting_ = true;
    const int char_width = view_->fontMetrics().averageCharWidth();
    for (int c = 0; c < columns; ++c)
        header->setSectionHidden(c, hidden_.contains(c));

    // Each shown column's wish: its content's width within its bounds (a
    // column sized by hand keeps its width).
    const bool model_has_rows = view_->model()->rowCount() > 0;
    int widths[QueueTableModel::ColumnCount] = {};
    int mins[QueueTableModel::ColumnCount] = {};
    int wanted = 0;
    for (int c = 0; c < columns; ++c) {
        if (hidden_.contains(c))
            continue;
        const Bounds& b = kBounds[c];
        const int heading = header->sectionSizeHint(c);
        mins[c] = std::max(heading, b.min_chars * char_width);
        if (sized_by_user_.contains(c)) {
            widths[c] = header->sectionSize(c);
            mins[c] = widths[c];
        } else if (b.gives_way && c != QueueTableModel::FileColumn && model_has_rows && column_empty(view_, c)) {
            widths[c] = mins[c] = kEmptyColumnChars * char_width;  // its heading is cut; its tooltip tells it
        } else {
            const int content = std::max(heading, content_width(view_, c));
            widths[c] = std::clamp(content, mins[c], std::max(mins[c], b.max_chars * char_width));
        }
        wanted += widths[c];
    }
    // Too little room: the file name and the paths give way, each in proportion
    // to what it could spare; "File" then stretches over what the others leave.
    const int excess = wanted - view_->viewport()->width();
    if (excess > 0) {
        int slack = 0;
        for (int c = 0; c < columns; ++c)
            if (kBounds[c].gives_way && !hidden_.contains(c))
                slack += widths[c] - mins[c];
        if (slack > 0) {
            const double share = std::min(1.0, static_cast<double>(excess) / slack);
            for (int c = 0; c < columns; ++c)
                if (kBounds[c].gives_way && !hidden_.contains(c))
                    widths[c] -= static_cast<int>(std::ceil((widths[c] - mins[c]) * share));
        }
    }
    for (int c = 1; c < columns; ++c)
        if (!hidden_.contains(c))
            header->resizeSection(c, widths[c]);
    fitting_ = false;
}

void QueueColumns::set_column_shown(int column, bool shown)
{
    // The file column cannot be hidden, and indexes out of range are ignored.
    if (column <= QueueTableModel::FileColumn || column >= QueueTableModel::ColumnCount)
        return;
    if (shown)
        hidden_.remove(column);
    else
        hidden_.insert(column);
    fit();
}

bool QueueColumns::column_shown(int column) const
{
    return !hidden_.contains(column);
}

// Built anew from hidden_ on each call, so the check marks match the current state. The parent
// owns the menu.
QMenu* QueueColumns::make_menu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAbstractItemModel* model = view_->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        QAction* action = menu->addAction(model->headerData(c, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(column_shown(c));
        action->setEnabled(c != QueueTableModel::FileColumn);
        // Connected after setChecked, so that setting the initial mark does not trigger a fit.
        connect(action, &QAction::toggled, this, [this, c](bool on) { set_column_shown(c, on); });
    }
    return menu;
}

}  // namespace korva
