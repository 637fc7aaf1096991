#pragma once

#include "core/run_view.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace korva {

// Every question the program asks the user, behind one seam so tests and the
// console can answer without a human. Called on the window thread.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Empty on cancel. `title` may be empty (the system's own title is used).
    virtual QString choose_folder(const QString& title) = 0;
    virtual QStringList choose_files(const QString& title, const QString& filter) = 0;
    virtual QString choose_file(const QString& title, const QString& filter) = 0;
    virtual void message(MessageKind kind, const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    // A colour as "#rrggbb", or nothing on cancel.
    virtual std::optional<QString> choose_color(const QString& initial, const QString& title) = 0;
};

}  // namespace korva
