/*
 * A layout that wraps its items onto as many lines as the width demands. Qt asks heightForWidth
 * for the height at a given width and later calls setGeometry to place the items; both go through
 * arrange, so the measured and the placed lines break at the same points. Hidden items are skipped
 * everywhere and take no spacing.
 */
#include "ui/flow_layout.h"

#include <QWidget>

namespace korva {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop. The layout owns the items,
    // not the widgets inside them.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_ << item;
}

void FlowLayout::add_widget(QWidget* widget, bool align_right)
{
    // Gives the widget to the layout's parent widget; if the layout has none yet, that happens
    // when it is put into another layout.
    addChildWidget(widget);
    auto* item = new QWidgetItem(widget);
    if (align_right)
        item->setAlignment(Qt::AlignRight);
    addItem(item);
    invalidate();
}

int FlowLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // An index out of range gives null, which Qt relies on to end its iteration over a layout.
    return items_.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

// The widest and the tallest single item, not a sum, since in the narrowest case each item has a
// line to itself.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize().expandedTo(item->sizeHint().boundedTo(item->maximumSize())));
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // All on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    width += std::max(0, shown - 1) * spacing_;
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Breaks the items into lines first, because right alignment and vertical centring need a line's
// final width and height. With width 200, spacing 6 and items of 90, 80 and 70, the first two make
// 176, the third would make 252 and so starts a second line.
int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Line {
        QList<QLayoutItem*> items;
        int width = 0;
        int height = 0;
    };
    QList<Line> lines(1);
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
        Line* line = &lines.last();
        const int needed = line->items.isEmpty() ? hint.width() : line->width + spacing_ + hint.width();
        // An item wider than the whole area stays on the line it opens, so no blank line arises;
        // its width is cut when it is placed.
        if (!line->items.isEmpty() && needed > area.width()) {
            lines.append(Line{});
            line = &lines.last();
        }
        line->width = line->items.isEmpty() ? hint.width() : line->width + spacing_ + hint.width();
        line->height = std::max(line->height, hint.height());
        line->items << item;
    }

    int y = area.top();
    int used = 0;
    for (const Line& line : lines) {
        if (line.items.isEmpty())
            continue;
        if (apply) {
            // Right-aligned items take the line's slack in front of them.
            int slack = std::max(0, area.width() - line.width);
            int x = area.left();
            bool right = false;
            for (QLayoutItem* item : line.items) {
                // Only the first right-aligned item takes the slack. In the 176 wide line above,
                // if the second item is right-aligned, it moves from x 96 to 120 and ends at 200.
                if (!right && (item->alignment() & Qt::AlignRight)) {
                    right = true;
                    x += slack;
                    slack = 0;
                }
                const QSize hint = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
                const int width = std::min(hint.width(), area.width());
                item->setGeometry(QRect(x, y + (line.height - hint.height()) / 2, width, hint.height()));
                x += width + spacing_;
            }
        }
        y += line.height + spacing_;
        // Spacing counts between lines only: two lines of 24 use 54.
        used += line.height + (used > 0 ? spacing_ : 0);
    }
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}

}  // namespace korva
