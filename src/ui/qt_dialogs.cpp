/*
 * Answers the program's requests for files, folders, colours and confirmations with Qt's modal
 * boxes. Each call blocks until the user closes the box and returns the choice directly; a
 * cancelled file or folder box yields an empty result.
 */
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace korva {

QString QtDialogs::choose_folder(const QString& title)
{
    return QFileDialog::getExistingDirectory(parent_, title);
}

QStringList QtDialogs::choose_files(const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent_, title, {}, filter);
}

QString QtDialogs::choose_file(const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent_, title, {}, filter);
}

void QtDialogs::message(MessageKind kind, const QString& title, const QString& text)
{
    switch (kind) {
    case MessageKind::Info: QMessageBox::information(parent_, title, text); break;
    case MessageKind::Warning: QMessageBox::warning(parent_, title, text); break;
    case MessageKind::Error: QMessageBox::critical(parent_, title, text); break;
    }
}

// Only Yes gives true. No is the default button, so pressing Enter at once declines.
bool QtDialogs::ask_yes_no(const QString& title, const QString& text)
{
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<QString> QtDialogs::choose_color(const QString& initial, const QString& title)
{
    // Owned by the modal window that asks (the theme editor), so it opens above it.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = parent_;
    const QColor chosen = QColorDialog::getColor(QColor::fromString(initial), owner, title);
    // Cancelling yields an invalid colour, which becomes nullopt so that callers can tell it from
    // a choice.
    if (!chosen.isValid())
        return std::nullopt;
    // HexRgb writes "#rrggbb", without alpha.
    return chosen.name(QColor::HexRgb);
}

}  // namespace korva
