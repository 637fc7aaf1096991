/*
 * Builds and shows a read-only text window without waiting for it to close. Since the window is
 * deleted on closing, a caller that keeps the returned pointer needs a QPointer.
 */
#include "ui/details_window.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace korva {

QWidget* open_details_window(QWidget* owner, const QString& title, const QString& text)
{
    auto* window = new QDialog(owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    window->resize(900, 600);
    // Has to be set before show() to take effect.
    window->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* pane = new QPlainTextEdit;
    pane->setWordWrapMode(QTextOption::WordWrap);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setPlainText(text);
    pane->setReadOnly(true);
    layout->addWidget(pane);
    window->show();
    return window;
}

}  // namespace korva
