/*
 * Keeps one theme table and colours the program from it. Construction loads the table and applies
 * the saved theme; attach() later adds the window, menu and queue rows, and from then on a menu
 * pick or the editor's callback goes through apply(), which also recolours the rows.
 */
#include "ui/theme_control.h"

#include "core/themes.h"
#include "queue/queue_table_model.h"
#include "ui/main_window.h"
#include "ui/queue_row_colors.h"
#include "ui/theme_apply.h"
#include "ui/theme_editor.h"

#include <QAction>

namespace korva {

ThemeControl::ThemeControl(const QString& base_dir, Logger& logger, QObject* parent)
    : QObject(parent), book_(std::make_unique<ThemeBook>(base_dir, logger))
{
    const QString saved_theme = book_->load_saved_theme();
    book_->load_custom_theme();
    apply(saved_theme);
}

ThemeControl::~ThemeControl()
{
    // The book is still alive here, since members are destroyed after this body. An editor that
    // has already closed has cleared the QPointer, and deleting null does nothing.
    delete editor_;  // it works on this object's theme table
}

void ThemeControl::attach(MainWindow* window, Dialogs* dialogs, QueueRowColors* row_colors, QueueTableModel* rows)
{
    window_ = window;
    dialogs_ = dialogs;
    row_colors_ = row_colors;
    rows_ = rows;
    // The queue rows carry their colours from the start, not only after a theme is picked.
    row_colors_->set_tag_colors(queue_tag_colors(book_->colors()));
    for (QAction* action : window->theme_actions)
        connect(action, &QAction::triggered, this, [this, name = action->text()] { apply(name); });
    connect(window->edit_theme_action, &QAction::triggered, this, &ThemeControl::edit_custom_theme);
}

void ThemeControl::apply(const QString& name)
{
    book_->select(name);
    apply_theme_styles(book_->colors());
    // Null during the constructor's call, before attach(); rows_ is set together with it.
    if (row_colors_) {
        row_colors_->set_tag_colors(queue_tag_colors(book_->colors()));
        rows_->restripe();
    }
}

void ThemeControl::edit_custom_theme()
{
    // The editor deletes itself on close, which empties this pointer, so a second editor can't
    // open beside a live one.
    if (editor_) {
        editor_->raise();
        editor_->activateWindow();
        return;
    }
    editor_ = new ThemeEditor(window_, *book_, *dialogs_, [this] { apply(CUSTOM_THEME); });
    editor_->show();
    editor_->activateWindow();
}

}  // namespace korva
