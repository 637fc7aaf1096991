/*
 * Builds a dialog with one row per theme key and keeps each picked colour as pending text in its
 * row. choose() changes only that row and its swatch. apply() copies all pending colours into the
 * custom record, saves it, runs the owner's callback and closes. The theme book and dialogs are
 * held by reference, so both must outlive the editor.
 */
#include "ui/theme_editor.h"

#include "core/dialogs.h"
#include "core/themes.h"
#include "ui/theme_apply.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace korva {

namespace {

void show_swatch(QLabel* swatch, const QString& color)
{
    // A valid colour is written in the #rrggbb form of QColor::name(); text that gives no valid
    // colour goes into the style sheet as it is.
    const QColor c = theme_color(color);
    swatch->setStyleSheet(QStringLiteral("QLabel { background-color: %1; }").arg(c.isValid() ? c.name() : color));
}

}  // namespace

ThemeEditor::ThemeEditor(QWidget* owner, ThemeBook& themes, Dialogs& dialogs, std::function<void()> apply)
    : QDialog(owner), themes_(themes), dialogs_(dialogs), apply_(std::move(apply))
{
    setWindowTitle(QStringLiteral("Edit Custom Theme"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    resize(400, 500);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);

    // The editor works on the table's custom record itself: keys it lacks are
    // filled in there from the theme in use, even if nothing gets applied.
    ThemeRecord& custom = themes_.record(CUSTOM_THEME);
    const bool known = themes_.contains(themes_.current_theme());
    // A copy, so filling the custom record below can't change it. If the custom theme is itself
    // the one in use, a key it lacks is missing here too and becomes #ffffff.
    const ThemeRecord current = known ? themes_.record(themes_.current_theme()) : ThemeRecord{};
    for (const ThemeKey& k : theme_keys()) {
        if (!custom.contains(k.key))
            custom.insert(k.key, current.value(k.key, QStringLiteral("#ffffff")));
        Row row;
        row.key = k.key;
        row.label = k.label;
        row.pending = custom.value(k.key);

        row.caption = new QLabel(k.label);
        row.caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row.caption->setContentsMargins(10, 5, 10, 5);

        row.swatch = new QLabel;
        row.swatch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        row.swatch->setLineWidth(2);
        // Six average characters plus 8 pixels: with 7-pixel characters the swatch is 50 pixels
        // wide.
        row.swatch->setFixedWidth(row.swatch->fontMetrics().averageCharWidth() * 6 + 8);
        show_swatch(row.swatch, row.pending);

        row.choose = new QPushButton(QStringLiteral("Choose"));
        // Taken before the append, so it is both the grid row and the index this row will have in
        // rows_. The click handler keeps its own copy of it.
        const int r = static_cast<int>(rows_.size());
        connect(row.choose, &QPushButton::clicked, this, [this, r] { choose(r); });

        grid->addWidget(row.caption, r, 0);
        auto* swatch_cell = new QHBoxLayout;
        swatch_cell->setContentsMargins(5, 2, 5, 2);
        swatch_cell->addWidget(row.swatch);
        grid->addLayout(swatch_cell, r, 1);
        auto* button_cell = new QHBoxLayout;
        button_cell->setContentsMargins(5, 2, 5, 2);
        button_cell->addWidget(row.choose);
        grid->addLayout(button_cell, r, 2);
        rows_.append(row);
    }

    apply_button_ = new QPushButton(QStringLiteral("Apply Theme"));
    connect(apply_button_, &QPushButton::clicked, this, &ThemeEditor::apply);
    // With 10 keys the colour rows are 0 to 9, the spacers 10 and 12, the button 11, and the empty
    // row 13 takes the spare height.
    const int last = static_cast<int>(rows_.size());
    grid->addItem(new QSpacerItem(0, 20), last, 0);
    grid->addWidget(apply_button_, last + 1, 0, 1, 3);
    grid->addItem(new QSpacerItem(0, 20), last + 2, 0);
    grid->setRowStretch(last + 3, 1);
    grid->setColumnStretch(0, 1);
    setFocus();
}

void ThemeEditor::choose(int row)
{
    Row& r = rows_[row];
    const std::optional<QString> picked =
        dialogs_.choose_color(r.pending, QStringLiteral("Pick color for %1").arg(r.label));
    // No pick leaves the pending colour and the swatch unchanged.
    if (!picked)
        return;
    r.pending = *picked;
    show_swatch(r.swatch, r.pending);
}

void ThemeEditor::apply()
{
    ThemeRecord& custom = themes_.record(CUSTOM_THEME);
    for (const Row& r : rows_)
        custom.insert(r.key, r.pending);
    // Saved before the callback runs, and the callback before close(), because closing schedules
    // this dialog's deletion.
    themes_.save_custom_theme();
    if (apply_)
        apply_();
    close();
}

}  // namespace korva
