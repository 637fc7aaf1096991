#pragma once

#include "core/themes.h"
#include "ui/queue_row_colors.h"

#include <QColor>
#include <QHash>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace korva {

// A colour text of a theme ("#rrggbb" or a name such as "whitesmoke") as a colour.
QColor theme_color(const QString& text);

// WCAG contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrast_ratio(const QColor& a, const QColor& b);

// The text colours of a theme record that stand on their background below
// WCAG's 4.5:1, as "text 1.6:1" (text on the background), "buttons 2.0:1" …
QStringList low_contrast_pairs(const QHash<QString, QString>& record);

// The selected queue row's colours: the theme's active-tab colours when they
// stand out from every row background (both stripes and retry rows) by 1.5:1,
// otherwise the first of the theme's other colours that does; its text reads
// at 4.5:1 or better.
QueueRowColors::Colors selection_colors(const ThemeColors& colors);

// The default colours of every element, as a palette on the Fusion style.
QPalette theme_palette(const ThemeColors& colors);

// The element styles by kind and state; they reach every widget of the kind,
// those that exist and those built later.
QString theme_style_sheet(const ThemeColors& colors);

// Queue row tag → colours: "evenrow" the background, "oddrow" the stripe,
// "retry" the inactive tab background, "failed" the background with red mixed
// in; text in the theme's text colour.
QHash<QString, QueueRowColors::Colors> queue_tag_colors(const ThemeColors& colors);

// Sets the font, palette and style sheet of the whole application.
void apply_theme_styles(const ThemeColors& colors);

}  // namespace korva
