#pragma once

#include <QLayout>
#include <QList>

namespace korva {

// Lays its widgets out left to right at their natural size and starts a new
// line when the next one does not fit, so a row of buttons stays whole in a
// narrow window. Widgets added with Qt::AlignRight close their line at its
// right end.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    // `align_right`: this widget and the ones after it on its line sit at the right end.
    void add_widget(QWidget* widget, bool align_right = false);

    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only measures when `apply` is false); returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int spacing_;
};

}  // namespace korva
