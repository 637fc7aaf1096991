/*
 * Turns a theme's colour texts into what Qt paints with: a widget style, a palette, a style sheet
 * and the queue rows' colours. apply_theme_styles puts the first three on the application. The
 * palette and the style sheet both take the selected row's colours from selection_colors, so the
 * two ways Qt finds them agree. contrast_ratio is the measure behind that choice and behind the
 * list from low_contrast_pairs. The one state that changes is a flag saying that the style is
 * installed.
 */
#include "ui/theme_apply.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace korva {

namespace {

// Normalises a colour for a style sheet: "whitesmoke" becomes "#f5f5f5". Text that theme_color
// can't parse passes through unchanged, which leaves it to Qt's style sheet parser.
QString css(const QString& text)
{
    const QColor c = theme_color(text);
    return c.isValid() ? c.name(QColor::HexRgb) : text;
}

// A colour `share` of the way from `to` towards `from`: frames that show on any background.
QString mix(const QString& from, const QString& to, double share)
{
    const QColor a = theme_color(from);
    const QColor b = theme_color(to);
    // Blending needs both ends; if either can't be parsed, the result is `from` alone, as css
    // writes it.
    if (!a.isValid() || !b.isValid())
        return css(from);
    // Adding 0.5 makes the cut-off of int() round to the nearest value, as channels are not
    // negative. Black towards white at a share of 0.35 gives 0 * 0.35 + 255 * 0.65 + 0.5 = 166.25,
    // so 166 in each channel: #a6a6a6.
    auto blend = [share](int x, int y) { return int(x * share + y * (1.0 - share) + 0.5); };
    return QColor(blend(a.red(), b.red()), blend(a.green(), b.green()), blend(a.blue(), b.blue())).name(QColor::HexRgb);
}

// Fusion outlines check boxes and radio buttons in a shade of the background,
// which vanishes on dark themes; this draws their edge in a shade of the text.
class ThemeStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style and forwards to it whatever this class doesn't
    // override.
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Fusion paints first and the edge goes over its faint outline; the other way round,
        // Fusion would paint over the edge. Every other primitive is finished after this call.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)
            return;
        // Taken from the option's palette, not from the theme, so the edge follows the palette the
        // widget is drawn with.
        const QColor text = option->palette.color(QPalette::WindowText);
        const QColor back = option->palette.color(QPalette::Window);
        // 45 parts text to 55 parts background, in whole numbers. Black text on white gives (0 *
        // 45 + 255 * 55) / 100 = 140 per channel, a mid grey.
        const QColor edge((text.red() * 45 + back.red() * 55) / 100, (text.green() * 45 + back.green() * 55) / 100,
                          (text.blue() * 45 + back.blue() * 55) / 100);
        // The painter belongs to the caller, which may go on drawing with it, so the pen, brush
        // and render hint set below are undone by restore().
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(edge, 1.0));
        painter->setBrush(Qt::NoBrush);
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel puts the
        // line on whole pixels inside the rectangle; on the border itself it would blur and partly
        // fall outside.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (element == PE_IndicatorCheckBox)
            painter->drawRoundedRect(box, 1.5, 1.5);
        else
            painter->drawEllipse(box);
        painter->restore();
    }
};

}  // namespace

// Surrounding spaces are dropped before parsing. Text that is no colour gives an invalid QColor
// instead of an error, so callers test isValid() before they rely on the channels.
QColor theme_color(const QString& text)
{
    return QColor::fromString(text.trimmed());
}

// Weighs the linearised channels into a luminance for each colour, then divides the lighter by the
// darker, so the order of the arguments doesn't matter. White on black gives (1 + 0.05) / (0 +
// 0.05) = 21. Alpha plays no part, and an invalid colour isn't reported, so check for that first.
double contrast_ratio(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        // Undoes the sRGB gamma, which is linear near black and a power curve above; the weights
        // below hold for linear light only.
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Picks the background first, then a text colour to suit it. The order of the candidates is their
// priority: the first valid one that stands out wins, even if a later one has more contrast.
QueueRowColors::Colors selection_colors(const ThemeColors& c)
{
    constexpr double kRowContrast = 1.5;
    constexpr double kTextContrast = 4.5;
    const QColor bg = theme_color(c.bg_color);
    // These must be the row backgrounds that queue_tag_colors gives to "evenrow", "oddrow" and
    // "retry". If one changes there, change it here too, or the contrast is measured against a
    // colour no row has.
    const QList<QColor> rows{bg, theme_color(odd_row_color(bg.isValid() ? bg.name(QColor::HexRgb) : c.bg_color)),
                             theme_color(c.tab_inactive_bg)};
    // The accent colour a little towards the text colour, away from the background.
    const QList<QColor> candidates{theme_color(c.tab_active_bg),
                                   theme_color(mix(c.progress_color, c.fg_color, 0.8)),
                                   theme_color(c.progress_color),
                                   theme_color(mix(c.fg_color, c.bg_color, 0.3)),
                                   theme_color(mix(c.fg_color, c.bg_color, 0.5)),
                                   theme_color(mix(c.fg_color, c.bg_color, 0.7)),
                                   theme_color(c.fg_color)};
    // Stays in use when no candidate stands out from all the rows.
    QColor background = candidates.first();
    for (const QColor& candidate : candidates) {
        if (!candidate.isValid())
            continue;
        // A row colour that can't be parsed counts as passed, so it can't rule out every
        // candidate.
        const bool stands_out = std::all_of(rows.begin(), rows.end(), [&](const QColor& row) {
            return !row.isValid() || contrast_ratio(candidate, row) >= kRowContrast;
        });
        if (stands_out) {
            background = candidate;
            break;
        }
    }
    QColor text = theme_color(c.tab_active_fg);
    if (!text.isValid() || contrast_ratio(text, background) < kTextContrast) {
        const QColor fg = theme_color(c.fg_color);
        const QColor black(Qt::black), white(Qt::white);
        // The better of black and white reaches 4.5:1 on any background: their two ratios multiply
        // to 21, so the larger is at least the square root of 21, about 4.58. That makes `plain` a
        // last resort that holds without a further test.
        const QColor plain = contrast_ratio(black, background) >= contrast_ratio(white, background) ? black : white;
        // The theme's own text colour is preferred as long as it reads well enough on the chosen
        // background.
        text = fg.isValid() && contrast_ratio(fg, background) >= kTextContrast ? fg : plain;
    }
    return {background, text};
}

// Gives the colours used where no style sheet rule reaches. setColor without a group writes the
// role for active, inactive and disabled widgets alike, so the order of the calls matters.
QPalette theme_palette(const ThemeColors& colors)
{
    const QColor bg = theme_color(colors.bg_color);
    const QColor fg = theme_color(colors.fg_color);
    const QColor btn = theme_color(colors.btn_color);
    const QColor entry = theme_color(colors.entry_bg);
    // Bevels and shades follow the button colour, as the Fusion style expects.
    QPalette p(btn, bg);
    p.setColor(QPalette::Window, bg);
    p.setColor(QPalette::WindowText, fg);
    p.setColor(QPalette::Base, entry);
    p.setColor(QPalette::AlternateBase, bg);
    p.setColor(QPalette::Text, fg);
    p.setColor(QPalette::Button, btn);
    p.setColor(QPalette::ButtonText, fg);
    p.setColor(QPalette::BrightText, fg);
    const QueueRowColors::Colors selected = selection_colors(colors);
    p.setColor(QPalette::Highlight, selected.background);
    p.setColor(QPalette::HighlightedText, selected.foreground);
    p.setColor(QPalette::ToolTipBase, entry);
    p.setColor(QPalette::ToolTipText, fg);
    // Six tenths text, four tenths field: black text on a white field gives 255 * 0.4 = 102 per
    // channel, fainter than typed text but still visible.
    p.setColor(QPalette::PlaceholderText, theme_color(mix(colors.fg_color, colors.entry_bg, 0.6)));
    p.setColor(QPalette::Link, theme_color(colors.progress_color));
    const QColor disabled(0x88, 0x88, 0x88);
    // Has to follow the calls above, which would otherwise overwrite the disabled group with the
    // normal text colour.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// Builds one rule per line. Where several values go in, they are passed to a single arg() call,
// which fills all the markers in one pass; with chained calls, a colour text that passed through
// css unparsed and held a "%" marker would be filled in again.
QString theme_style_sheet(const ThemeColors& c)
{
    const QString bg = css(c.bg_color);
    const QString fg = css(c.fg_color);
    const QString btn = css(c.btn_color);
    const QString active_bg = css(c.tab_active_bg);
    const QString active_fg = css(c.tab_active_fg);
    const QString entry = css(c.entry_bg);
    // Shared by the frames of buttons, fields, progress bars and group boxes: 35 percent text
    // colour, so it shows on light and dark backgrounds.
    const QString line = mix(c.fg_color, c.bg_color, 0.35);

    QString s;
    s += QStringLiteral("QPushButton { background-color: %1; color: %2; padding: 6px; border: 1px solid %3;"
                        " border-radius: 3px; }\n")
             .arg(btn, fg, line);
    s += QStringLiteral("QPushButton:hover { background-color: %1; }\n").arg(active_bg);
    s += QStringLiteral("QPushButton:disabled { color: #888888; }\n");
    s += QStringLiteral("QLabel { background-color: %1; color: %2; }\n").arg(bg, fg);
    // The object names make this rule more specific than the plain QLabel one, so its colour wins
    // while the background still comes from that rule. Renaming the labels would silently drop the
    // colour.
    s += QStringLiteral("QLabel#warning_label_cleanup, QLabel#warning_label_append, QLabel#warning_label_preset"
                        " { color: %1; }\n")
             .arg(css(c.info_text_color));
    s += QStringLiteral("QLineEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: 2px;"
                        " padding: 2px 4px; selection-background-color: %4; selection-color: %5; }\n")
             .arg(entry, fg, line, active_bg, active_fg);
    s += QStringLiteral("QComboBox { background-color: %1; color: %2; border: 1px solid %3; border-radius: 2px;"
                        " padding: 2px 4px; }\n")
             .arg(entry, fg, line);
    s += QStringLiteral("QComboBox QAbstractItemView { background-color: %1; color: %2;"
                        " selection-background-color: %3; selection-color: %4; }\n")
             .arg(entry, fg, active_bg, active_fg);
    s += QStringLiteral("QCheckBox { background-color: %1; color: %2; }\n").arg(bg, fg);
    s += QStringLiteral("QProgressBar { background-color: %1; border: 1px solid %2; border-radius: 2px; }\n")
             .arg(entry, line);
    s += QStringLiteral("QProgressBar::chunk { background-color: %1; }\n").arg(css(c.progress_color));
    s += QStringLiteral("QTabWidget::pane { background-color: %1; border: 0px; }\n").arg(bg);
    s += QStringLiteral("QTabBar::tab { background-color: %1; color: %2; padding: 5px 20px; border: 0px; }\n")
             .arg(css(c.tab_inactive_bg), css(c.tab_inactive_fg));
    s += QStringLiteral("QTabBar::tab:selected { background-color: %1; color: %2; font-weight: bold; }\n")
             .arg(active_bg, active_fg);
    s += QStringLiteral("QSlider#quality_slider { background-color: %1; }\n").arg(bg);
    s += QStringLiteral("QSlider#quality_slider::groove:horizontal { background-color: %1; height: 15px; }\n").arg(fg);
    s += QStringLiteral("QSlider#quality_slider::handle:horizontal { background-color: %1; border: 1px solid %2;"
                        " width: 15px; }\n")
             .arg(btn, line);
    // The clip range sliders: a groove halfway between text and background and
    // a handle in the accent colour, so they show on light and dark backgrounds alike.
    s += QStringLiteral("QSlider#clip_start_scale::groove:horizontal, QSlider#clip_end_scale::groove:horizontal"
                        " { background-color: %1; height: 6px; border-radius: 3px; }\n")
             .arg(mix(c.fg_color, c.bg_color, 0.5));
    // The negative margin lets the handle reach 5 pixels past the 6 pixel groove above and below:
    // 6 + 5 + 5 = 16 pixels tall.
    s += QStringLiteral("QSlider#clip_start_scale::handle:horizontal, QSlider#clip_end_scale::handle:horizontal"
                        " { background-color: %1; border: 1px solid %2; width: 14px; margin: -5px 0px;"
                        " border-radius: 7px; }\n")
             .arg(css(c.progress_color), fg);
    // The border repeats the background through %1, so the frame takes up its pixel without
    // showing.
    s += QStringLiteral("QTreeView { background-color: %1; color: %2; border: 1px solid %1; }\n").arg(bg, fg);
    s += QStringLiteral("QTreeView::item { height: 24px; }\n");
    // The same colours as the palette's Highlight roles, not the plain active-tab pair, which may
    // be too close to a row's background.
    const QueueRowColors::Colors selected = selection_colors(c);
    s += QStringLiteral("QTreeView::item:selected { background-color: %1; color: %2; }\n")
             .arg(selected.background.name(QColor::HexRgb), selected.foreground.name(QColor::HexRgb));
    s += QStringLiteral("QHeaderView::section { background-color: %1; color: %2; border: 0px;"
                        " border-right: 1px solid %3; padding: 4px 6px; }\n")
             .arg(css(c.tab_inactive_bg), fg, bg);
    s += QStringLiteral("QHeaderView::section:hover { background-color: %1; color: %2; }\n").arg(active_bg, active_fg);
    // Fusion shades the inside of group boxes; a plain frame keeps them in the background colour.
    s += QStringLiteral("QGroupBox { background-color: %1; color: %2; border: 1px solid %3; border-radius: 3px;"
                        " margin-top: 1.2em; padding-top: 0.3em; }\n")
             .arg(bg, fg, line);
    s += QStringLiteral("QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px;"
                        " padding: 0px 4px; }\n");
    s += QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; selection-background-color: %3;"
                        " selection-color: %4; }\n")
             .arg(bg, fg, active_bg, active_fg);
    return s;
}

namespace {

// The theme's background with a third of red mixed in: a failed row stands out
// in a light theme and a dark one, and its text stays the theme's own.
QColor failed_row_color(const QColor& bg)
{
    const QColor base = bg.isValid() ? bg : QColor(Qt::white);
    const QColor red(220, 40, 40);
    // Whole-number division cuts off the fraction. On white, red gives (255 * 2 + 220) / 3 = 243
    // and green and blue (255 * 2 + 40) / 3 = 183; on black the result is 73, 13, 13.
    const auto mix = [](int a, int b) { return (a * 2 + b) / 3; };
    return QColor(mix(base.red(), red.red()), mix(base.green(), red.green()), mix(base.blue(), red.blue()));
}

}  // namespace

// Works on the raw record and its keys rather than on ThemeColors, so the theme editor can check
// colours that haven't been applied. The result keeps the order of the table, and is empty when
// nothing is low.
QStringList low_contrast_pairs(const QHash<QString, QString>& record)
{
    static const struct {
        const char* text;
        const char* background;
        const char* words;
    } pairs[] = {
        {"fg", "bg", "text"},
        {"fg", "btn", "buttons"},
        {"fg", "entry_bg", "input fields"},
        {"tab_active_fg", "tab_active_bg", "active tab"},
        {"tab_inactive_fg", "tab_inactive_bg", "inactive tabs"},
        {"info_text", "bg", "information text"},
    };
    QStringList low;
    for (const auto& p : pairs) {
        const QColor text = theme_color(record.value(QLatin1String(p.text)));
        const QColor background = theme_color(record.value(QLatin1String(p.background)));
        // Without two readable colours there is no ratio to judge, so the pair is left out rather
        // than reported.
        if (!text.isValid() || !background.isValid())
            continue;
        const double ratio = contrast_ratio(text, background);
        // Compares the unrounded ratio; the one decimal is for display. Grey #777777 on white, at
        // about 4.48, is therefore listed.
        if (ratio < 4.5)
            low << QStringLiteral("%1 %2:1").arg(QLatin1String(p.words)).arg(ratio, 0, 'f', 1);
    }
    return low;
}

QHash<QString, QueueRowColors::Colors> queue_tag_colors(const ThemeColors& c)
{
    const QColor fg = theme_color(c.fg_color);
    const QColor bg = theme_color(c.bg_color);
    // Starts from the normalised "#rrggbb" form, exactly as selection_colors does, so both work
    // with the same stripe.
    const QString stripe = odd_row_color(bg.isValid() ? bg.name(QColor::HexRgb) : c.bg_color);
    return {
        {QStringLiteral("evenrow"), {bg, fg}},
        {QStringLiteral("oddrow"), {theme_color(stripe), fg}},
        {QStringLiteral("retry"), {theme_color(c.tab_inactive_bg), fg}},
        {QStringLiteral("failed"), {failed_row_color(bg), fg}},
    };
}

// Can be called again for each change of theme: the style is installed once, while the font,
// palette and style sheet are replaced every time. It needs a running QApplication and belongs on
// the GUI thread.
void apply_theme_styles(const ThemeColors& colors)
{
    static bool styled = false;
    if (!styled) {
        // QApplication takes ownership of the style. It reads its colours from the palette at each
        // drawing, so a new theme needs no new style object.
        QApplication::setStyle(new ThemeStyle);
        styled = true;
    }
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
    QApplication::setPalette(theme_palette(colors));
    qApp->setStyleSheet(theme_style_sheet(colors));
}

}  // namespace korva
