/*
 * Lets the user edit the custom theme's colours on copies held in rows_. The constructor fills one
 * row per theme key, choose changes a row's pending colour, and show_pending then redraws the
 * sample and the contrast warning from all rows. Only apply writes the pending colours to the
 * theme book, saves them and calls the owner's callback.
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

// Shows a readable colour as hex and hands other text to the style sheet as it stands.
void show_swatch(QLabel* swatch, const QString& color)
{
    const QColor c = theme_color(color);
    swatch->setStyleSheet(QStringLiteral("QLabel { background-color: %1; }").arg(c.isValid() ? c.name() : color));
}

}  // namespace

// The theme book and the dialogs are kept as references, so both must outlive the editor. `apply`
// may be empty.
ThemeEditor::ThemeEditor(QWidget* owner, ThemeBook& themes, Dialogs& dialogs, std::function<void()> apply)
    : QDialog(owner), themes_(themes), dialogs_(dialogs), apply_(std::move(apply))
{
    setWindowTitle(QStringLiteral("Edit Custom Theme"));
    // The dialog deletes itself once closed, so it must be created with new, and a pointer kept to
    // it elsewhere has to notice the deletion, as a QPointer does.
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
    // A copy, so filling gaps in the custom record can't change it, even when the custom theme is
    // the current one. If the current theme isn't in the table, the copy is empty and missing keys
    // become white.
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
        row.swatch->setFixedWidth(row.swatch->fontMetrics().averageCharWidth() * 6 + 8);
        show_swatch(row.swatch, row.pending);

        row.choose = new QPushButton(QStringLiteral("Choose"));
        // The row's index in rows_ and its line in the grid are the same number, since the row is
        // appended at the end of this pass. The button captures the index, not the address of
        // `row`, which is a local that gets copied into the list.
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
    const int last = static_cast<int>(rows_.size());
    grid->addItem(new QSpacerItem(0, 20), last, 0);
    grid->addWidget(apply_button_, last + 1, 0, 1, 3);
    grid->addItem(new QSpacerItem(0, 20), last + 2, 0);
    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("theme_preview"));
    preview_->setTextFormat(Qt::RichText);
    preview_->setContentsMargins(10, 4, 10, 4);
    grid->addWidget(preview_, last + 3, 0, 1, 3);
    contrast_warning_ = new QLabel;
    contrast_warning_->setWordWrap(true);
    contrast_warning_->setContentsMargins(10, 2, 10, 2);
    grid->addWidget(contrast_warning_, last + 4, 0, 1, 3);
    grid->setRowStretch(last + 5, 1);
    // Needs the filled rows and both labels. The warning must already be in the grid, which gives
    // it a parent: made visible without one, it would open as a window of its own.
    show_pending();
    grid->setColumnStretch(0, 1);
    setFocus();
}

void ThemeEditor::choose(int row)
{
    Row& r = rows_[row];
    const std::optional<QString> picked =
        dialogs_.choose_color(r.pending, QStringLiteral("Pick color for %1").arg(r.label));
    // No colour was picked, so the row keeps its pending one.
    if (!picked)
        return;
    r.pending = *picked;
    show_swatch(r.swatch, r.pending);
    show_pending();
}

void ThemeEditor::show_pending()
{
    QHash<QString, QString> pending;
    for (const Row& r : rows_)
        pending.insert(r.key, r.pending);
    // The sample needs a colour in every slot, so an unreadable one is shown as black.
    // low_contrast_pairs gets the raw texts instead and skips such pairs.
    const auto hex = [&pending](const char* key) {
        const QColor c = theme_color(pending.value(QLatin1String(key)));
        return c.isValid() ? c.name() : QStringLiteral("#000000");
    };
    preview_->setStyleSheet(QStringLiteral("QLabel { background-color: %1; }").arg(hex("bg")));
    preview_->setText(
        QStringLiteral("<span style=\"color:%1\">Text</span> &nbsp; "
                       "<span style=\"color:%1; background-color:%2\">&nbsp;Button&nbsp;</span> &nbsp; "
                       "<span style=\"color:%3; background-color:%4\">&nbsp;Active tab&nbsp;</span> &nbsp; "
                       "<span style=\"color:%1; background-color:%5\">&nbsp;Input&nbsp;</span> &nbsp; "
                       "<span style=\"color:%6\">Information</span>")
            .arg(hex("fg"), hex("btn"), hex("tab_active_fg"), hex("tab_active_bg"), hex("entry_bg"), hex("info_text")));
    const QStringList low = low_contrast_pairs(pending);
    contrast_warning_->setText(low.isEmpty() ? QString()
                                             : QStringLiteral("⚠️ Hard to read (under 4.5:1): ") +
                                                   low.join(QStringLiteral(", ")) + QLatin1Char('.'));
    // Hidden when there is nothing to warn of, so the empty label takes no room in the layout.
    contrast_warning_->setVisible(!low.isEmpty());
}

// The order counts: the record is complete and saved before the callback runs, so the callback
// finds the new colours in the book. close() comes last because it sets off the dialog's deletion.
void ThemeEditor::apply()
{
    ThemeRecord& custom = themes_.record(CUSTOM_THEME);
    for (const Row& r : rows_)
        custom.insert(r.key, r.pending);
    themes_.save_custom_theme();
    // Calling an empty std::function would throw.
    if (apply_)
        apply_();
    close();
}

}  // namespace korva
