#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace korva {

class Logger;

// A theme: colour key → colour text ("#rrggbb" or a colour name such as "whitesmoke").
using ThemeRecord = QMap<QString, QString>;

struct ThemeKey {
    QString key;
    QString label;  // what the editor calls it
};

// The ten colour keys in record order.
const QList<ThemeKey>& theme_keys();

inline const QString DARK_THEME = QStringLiteral("Dark Theme");
inline const QString LIGHT_THEME = QStringLiteral("Light Theme");
inline const QString CUSTOM_THEME = QStringLiteral("Custom Theme");
inline const QString THEME_CONFIG_FILE = QStringLiteral("video_encoder_theme.cfg");
inline const QString CUSTOM_THEME_FILE = QStringLiteral("custom_theme.json");

// The built-in record of `name` (one of the three names above).
ThemeRecord builtin_theme(const QString& name);

// The colours in use, taken from one record.
struct ThemeColors {
    QString bg_color;
    QString fg_color;
    QString btn_color;
    QString progress_color;
    QString tab_active_bg;
    QString tab_inactive_bg;
    QString tab_active_fg;
    QString tab_inactive_fg;
    QString entry_bg;
    QString info_text_color;  // `info_text`, else `fg`, else black

    static ThemeColors from(const ThemeRecord& record);
};

// The queue's odd-row stripe for a "#rrggbb" background: a little darker, so the
// theme's text stays readable on it ("#111111" on the Dark Theme's "#1e1e1e",
// "#ececec" on "whitesmoke"); near-black backgrounds get a lighter stripe instead.
QString odd_row_color(const QString& background_rgb);

// The theme table, the chosen theme and the two files beside the program that
// remember them. Window-free: applying colours to widgets is the window's part.
class ThemeBook {
public:
    // `folder`: where the theme files live (the program's folder).
    ThemeBook(const QString& folder, const Logger& logger);

    const QString& config_path() const { return config_path_; }
    const QString& custom_theme_path() const { return custom_path_; }

    // In table order: Dark, Light, Custom.
    QStringList names() const;
    bool contains(const QString& name) const;
    // The table's record (the Light Theme's for an unknown name); the editor
    // works on the custom one in place.
    ThemeRecord& record(const QString& name);

    const QString& current_theme() const { return current_theme_; }
    const ThemeColors& colors() const { return colors_; }

    // The remembered theme name when the table has it, otherwise "Dark Theme".
    QString load_saved_theme() const;
    // Replaces the custom record with the file's when there is one.
    void load_custom_theme();
    bool save_custom_theme() const;

    // What applying a theme does apart from the widgets: `name` (when given)
    // becomes the current theme, the current colours come from its record
    // (the Light Theme's for an unknown name) and the name is remembered.
    // Returns whether the name could be written.
    bool select(const QString& name = {});

private:
    const ThemeRecord* find(const QString& name) const;
    bool save_theme_name() const;

    const Logger& logger_;
    QString config_path_;
    QString custom_path_;
    std::vector<std::pair<QString, ThemeRecord>> table_;
    QString current_theme_;
    ThemeColors colors_;
};

}  // namespace korva
