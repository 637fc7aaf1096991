/*
 * Implements the Dialogs interface with Qt's own boxes, so its methods belong on the GUI thread.
 */
#pragma once

#include "core/dialogs.h"

#include <QPointer>
#include <QWidget>

namespace korva {

// The real dialogs, parented to the main window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}

    QString choose_folder(const QString& title) override;
    QStringList choose_files(const QString& title, const QString& filter) override;
    QString choose_file(const QString& title, const QString& filter) override;
    void message(MessageKind kind, const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    std::optional<QString> choose_color(const QString& initial, const QString& title) override;

private:
    // Becomes null when the widget is destroyed, so a later box opens without a parent instead of
    // using a dangling pointer.
    QPointer<QWidget> parent_;
};

}  // namespace korva
