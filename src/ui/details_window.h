#pragma once

#include <QString>

class QWidget;

namespace korva {

// A 900×600 window owned by `owner`, modal over it, with the read-only details text.
// Returns at once; the window deletes itself when closed.
QWidget* open_details_window(QWidget* owner, const QString& title, const QString& text);

}  // namespace korva
