#include "ui/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>

namespace korva {

namespace {

// The wheel only changes settings in these controls (their line edits and
// views forward to them).
bool is_guarded(const QObject* object)
{
    return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object) ||
           qobject_cast<const QAbstractSlider*>(object);
}

}  // namespace

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish && is_guarded(watched)) {
        // Wheel focus would give them focus on the first turn, before any filter could refuse it.
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
    } else if (event->type() == QEvent::Wheel && is_guarded(watched)) {
        auto* widget = static_cast<QWidget*>(watched);
        // A slider that is a scroll bar scrolls as ever; a control with focus takes the turn.
        const auto* slider = qobject_cast<const QAbstractSlider*>(watched);
        const bool scroll_bar = slider && widget->inherits("QScrollBar");
        if (!scroll_bar && !widget->hasFocus()) {
            if (QWidget* parent = widget->parentWidget())
                QApplication::sendEvent(parent, event);  // scrolls the page that holds it
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace korva
