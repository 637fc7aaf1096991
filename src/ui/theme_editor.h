#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace korva {

class Dialogs;
class ThemeBook;

// The custom theme editor: one row per colour key with a swatch and a
// "Choose" button; "Apply Theme" writes the pending colours into the custom
// record and hands over to `apply`; closing any other way drops them.
class ThemeEditor : public QDialog {
    Q_OBJECT
public:
    ThemeEditor(QWidget* owner, ThemeBook& themes, Dialogs& dialogs, std::function<void()> apply);

    struct Row {
        QString key;
        QString label;
        QString pending;
        QLabel* caption = nullptr;
        QLabel* swatch = nullptr;
        QPushButton* choose = nullptr;
    };
    const QList<Row>& rows() const { return rows_; }
    QPushButton* apply_button() const { return apply_button_; }
    // A sample of the pending colours, and what of them is hard to read.
    QLabel* preview() const { return preview_; }
    QLabel* contrast_warning() const { return contrast_warning_; }

private:
    void choose(int row);
    void apply();
    // Shows the pending colours in the preview and warns of pairs below 4.5:1.
    void show_pending();

    ThemeBook& themes_;
    Dialogs& dialogs_;
    std::function<void()> apply_;
    QList<Row> rows_;
    QPushButton* apply_button_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* contrast_warning_ = nullptr;
};

}  // namespace korva
