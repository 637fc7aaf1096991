#pragma once

#include <QObject>

namespace korva {

// Keeps the mouse wheel from changing a setting it merely passes over: combo
// boxes, spin boxes and sliders take wheel turns only once they have focus
// (a click or Tab gives it); until then the turn scrolls what holds them.
// Installed once on the application, it looks at every widget.
class WheelGuard : public QObject {
public:
    explicit WheelGuard(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace korva
