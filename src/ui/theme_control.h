#pragma once

#include "ui/theme_editor.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace korva {

class Dialogs;
class Logger;
class MainWindow;
class QueueRowColors;
class QueueTableModel;
class ThemeBook;

// The program's colours: the theme table, the Themes menu, the custom theme's
// editor, and colouring the whole program (queue rows included) with a theme.
class ThemeControl : public QObject {
    Q_OBJECT
public:
    // Reads the theme table beside the program and applies the saved theme,
    // before any widget exists, so the window is built in its colours.
    ThemeControl(const QString& base_dir, Logger& logger, QObject* parent = nullptr);
    ~ThemeControl() override;

    // Once the window exists: its Themes menu, the editor's parent and dialogs,
    // and the queue rows to recolour.
    void attach(MainWindow* window, Dialogs* dialogs, QueueRowColors* row_colors, QueueTableModel* rows);

    // Makes `name` (when given) the current theme and colours the whole program with it.
    void apply(const QString& name = {});
    void edit_custom_theme();

    ThemeBook& book() const { return *book_; }
    // The open theme editor, if any.
    ThemeEditor* editor() const { return editor_.data(); }

private:
    std::unique_ptr<ThemeBook> book_;
    MainWindow* window_ = nullptr;
    Dialogs* dialogs_ = nullptr;
    QueueRowColors* row_colors_ = nullptr;
    QueueTableModel* rows_ = nullptr;
    QPointer<ThemeEditor> editor_;
};

}  // namespace korva
