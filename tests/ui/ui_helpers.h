#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace korva::test {

// Lets queued window work run (bindings, the view port's panes).
inline void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QTest::qWait(20);
        QApplication::processEvents();
    }
}

// Lets the window work until `done` holds; false when `limit_ms` passed first.
template <class F> bool settle_until(F done, int limit_ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit_ms)
            return false;
        settle(1);
    }
    return true;
}

// Brings the tab pages holding `widget` to the front, as a user would.
inline void bring_forward(QWidget* widget)
{
    for (QWidget* w = widget; w && w->parentWidget(); w = w->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget()))
            stack->setCurrentWidget(w);
}

// Picks `text` in `box` as a user does: open the list, click the entry.
inline void choose(QComboBox* box, const QString& text)
{
    bring_forward(box);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString() << " is not offered";
    box->showPopup();
    QAbstractItemView* view = box->view();
    const QModelIndex item = view->model()->index(index, 0);
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
    ASSERT_FALSE(view->isVisible()) << "the list did not close after choosing " << text.toStdString();
}

// What a read-only box shows: its entry, or the value it holds outside its list.
inline QString shown_text(const QComboBox* box)
{
    return box->currentIndex() >= 0 ? box->currentText() : box->placeholderText();
}

inline QStringList entries(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

}  // namespace korva::test
