/*
 * Keeps three named colour records, turns one of them into the colours in use, and stores the
 * chosen name and the custom record in two files. The constructor fills the table with built-in
 * colours and starts on the Dark Theme. Reading the saved name changes nothing by itself: the
 * caller has to pass it to `select`. A file that cannot be read or written is reported to the
 * debug log, and the records in memory stay as they were.
 */
#include "core/themes.h"

#include "core/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace korva {

const QList<ThemeKey>& theme_keys()
{
    static const QList<ThemeKey> keys{
        {QStringLiteral("bg"), QStringLiteral("Background")},
        {QStringLiteral("fg"), QStringLiteral("Text Color")},
        {QStringLiteral("btn"), QStringLiteral("Button Background")},
        {QStringLiteral("progress"), QStringLiteral("Progress Bar")},
        {QStringLiteral("tab_active_bg"), QStringLiteral("Active Tab BG")},
        {QStringLiteral("tab_inactive_bg"), QStringLiteral("Inactive Tab BG")},
        {QStringLiteral("tab_active_fg"), QStringLiteral("Active Tab Text")},
        {QStringLiteral("tab_inactive_fg"), QStringLiteral("Inactive Tab Text")},
        {QStringLiteral("entry_bg"), QStringLiteral("Input Field BG")},
        {QStringLiteral("info_text"), QStringLiteral("Information Text")},
    };
    return keys;
}

namespace {

// Colours are matched to keys by position, so `colors` needs one entry for each key, in the order
// of `theme_keys()`. A shorter list would be read past its end.
ThemeRecord make_record(const QStringList& colors)
{
    ThemeRecord record;
    const QList<ThemeKey>& keys = theme_keys();
    for (int i = 0; i < keys.size(); ++i)
        record.insert(keys[i].key, colors[i]);
    return record;
}

// Takes the common base class so that both the plain files read here and the QSaveFile objects
// written here can be described.
QString describe(const QFileDevice& file, const QString& path)
{
    return QStringLiteral("%1: '%2'").arg(file.errorString(), QDir::toNativeSeparators(path));
}

}  // namespace

// Any name but the Dark Theme's gets the light colours, so the result has all ten keys even for an
// unknown name.
ThemeRecord builtin_theme(const QString& name)
{
    if (name == DARK_THEME)
        return make_record({"#1e1e1e", "#ffffff", "#333333", "#4caf50", "#555555", "#2c2c2c", "#ffffff", "#cccccc",
                            "#2a2a2a", "#ffffff"});
    // The Light Theme, which the custom theme starts out as.
    return make_record({"whitesmoke", "#000000", "#dddddd", "#0078d7", "#e0e0e0", "#cccccc", "#000000", "#333333",
                        "#ffffff", "#000000"});
}

ThemeColors ThemeColors::from(const ThemeRecord& record)
{
    // A record always has the nine keys besides `info_text` (loading fills them),
    // the built-in custom colours stand in should one still be missing.
    const ThemeRecord fallback = builtin_theme(CUSTOM_THEME);
    // The fallback serves only a missing key. A key that is present with an empty text gives that
    // empty text.
    auto take = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return record.value(k, fallback.value(k));
    };
    ThemeColors c;
    c.bg_color = take("bg");
    c.fg_color = take("fg");
    c.btn_color = take("btn");
    c.progress_color = take("progress");
    c.tab_active_bg = take("tab_active_bg");
    c.tab_inactive_bg = take("tab_inactive_bg");
    c.tab_active_fg = take("tab_active_fg");
    c.tab_inactive_fg = take("tab_inactive_fg");
    c.entry_bg = take("entry_bg");
    // This does not go through `take`: the fallback record has an `info_text` of its own, which
    // would hide the record's text colour. With `fg` "#ffffff" and no `info_text`, the labels
    // become white, not black.
    if (record.contains(QStringLiteral("info_text")))
        c.info_text_color = record.value(QStringLiteral("info_text"));
    else if (record.contains(QStringLiteral("fg")))
        c.info_text_color = record.value(QStringLiteral("fg"));
    else
        c.info_text_color = QStringLiteral("#000000");
    return c;
}

QString odd_row_color(const QString& background_rgb)
{
    QString text = background_rgb.trimmed();
    // The arithmetic below needs hex digits, so this one colour name is translated first. Other
    // names come back unchanged, which leaves the odd rows without a stripe.
    if (text.compare(QLatin1String("whitesmoke"), Qt::CaseInsensitive) == 0)
        text = QStringLiteral("#f5f5f5");
    bool ok = text.size() == 7 && text.startsWith(QLatin1Char('#'));
    const uint rgb = ok ? text.mid(1).toUInt(&ok, 16) : 0;
    if (!ok)
        return background_rgb;
    int channels[3] = {int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff)};
    // Both measures are taken before the loop, which overwrites the channels, so all three
    // channels take the same branch. "#1e1e1e" has luma 30 and brightest 30, which is at least 24:
    // 30 * 0.57 rounds to 17, giving "#111111". "#f5f5f5" is light: 245 * 0.963 rounds to 236,
    // giving "#ececec". "#101010" is below 24: 16 + 17 is 33, giving "#212121".
    const double luma = 0.299 * channels[0] + 0.587 * channels[1] + 0.114 * channels[2];
    const int brightest = std::max({channels[0], channels[1], channels[2]});
    for (int& c : channels) {
        if (luma >= 128)
            c = int(std::lround(c * 0.963));  // light: a faint band
        else if (brightest >= 0x18)
            c = int(std::lround(c * 0.57));  // dark: clearly darker, light text stays readable
        else
            c = std::min(255, c + 0x11);  // nothing darker left: a little lighter
    }
    // Each channel is padded to two digits. Without that, a value of 5 would shorten the text and
    // spoil the colour.
    return QStringLiteral("#%1%2%3")
        .arg(channels[0], 2, 16, QLatin1Char('0'))
        .arg(channels[1], 2, 16, QLatin1Char('0'))
        .arg(channels[2], 2, 16, QLatin1Char('0'));
}

ThemeBook::ThemeBook(const QString& folder, const Logger& logger)
    : logger_(logger), config_path_(QDir(folder).filePath(THEME_CONFIG_FILE)),
      custom_path_(QDir(folder).filePath(CUSTOM_THEME_FILE)), current_theme_(DARK_THEME)
{
    // The table has to be filled before `record` is called below, and it gets no further entries
    // later, so pointers and references into it stay valid while the book lives.
    for (const QString& name : {DARK_THEME, LIGHT_THEME, CUSTOM_THEME})
        table_.emplace_back(name, builtin_theme(name));
    colors_ = ThemeColors::from(record(DARK_THEME));
}

QStringList ThemeBook::names() const
{
    QStringList list;
    for (const auto& entry : table_)
        list << entry.first;
    return list;
}

bool ThemeBook::contains(const QString& name) const
{
    return find(name) != nullptr;
}

const ThemeRecord* ThemeBook::find(const QString& name) const
{
    for (const auto& entry : table_)
        if (entry.first == name)
            return &entry.second;
    return nullptr;
}

ThemeRecord& ThemeBook::record(const QString& name)
{
    for (auto& entry : table_)
        if (entry.first == name)
            return entry.second;
    // The recursion ends because the constructor put the Light Theme into the table and nothing
    // takes it out.
    return record(LIGHT_THEME);
}

QString ThemeBook::load_saved_theme() const
{
    QFile file(config_path_);
    // No file is the normal state before a theme was first saved, so it is not logged.
    if (!file.exists())
        return DARK_THEME;
    if (!file.open(QIODevice::ReadOnly)) {
        logger_.debug(QStringLiteral("Failed to load theme config: %1").arg(describe(file, config_path_)));
        return DARK_THEME;
    }
    const QString name = QString::fromUtf8(file.readAll()).trimmed();
    // `readAll` returns whatever it got before an error, so the error has to be checked before the
    // name is used.
    if (file.error() != QFileDevice::NoError) {
        logger_.debug(QStringLiteral("Failed to load theme config: %1").arg(describe(file, config_path_)));
        return DARK_THEME;
    }
    // The comparison is exact apart from the trimmed white space at the ends, so "dark theme" in
    // the file also ends up as the Dark Theme by default.
    return contains(name) ? name : DARK_THEME;
}

// The table's record is replaced only at the very end, so each early return leaves the previous
// custom colours in place.
void ThemeBook::load_custom_theme()
{
    if (!QFileInfo::exists(custom_path_))
        return;
    const QString shown = QDir::toNativeSeparators(QFileInfo(custom_path_).absoluteFilePath());
    QFile file(custom_path_);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        logger_.debug(QStringLiteral("❌ Failed to load custom theme: %1").arg(describe(file, custom_path_)));
        return;
    }
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        logger_.debug(QStringLiteral("❌ Failed to load custom theme: %1 at character %2")
                          .arg(parse_error.errorString())
                          .arg(parse_error.offset));
        return;
    }

    // A file that lacks colours (or holds no object at all) still gives a usable
    // record: the gaps are filled from the built-in custom theme. Without
    // `info_text` the information labels simply follow the text colour.
    const ThemeRecord builtin = builtin_theme(CUSTOM_THEME);
    // For a JSON array `object()` is empty, so the built-in record passes both loops below
    // unchanged.
    ThemeRecord loaded = doc.isObject() ? ThemeRecord{} : builtin;
    const QJsonObject object = doc.object();
    // A value that is not a string counts as missing and is filled in below. Unknown keys with
    // string values are kept, and `save_custom_theme` writes them back.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            loaded.insert(it.key(), it.value().toString());
    QStringList filled;
    for (const ThemeKey& k : theme_keys()) {
        if (k.key != QLatin1String("info_text") && !loaded.contains(k.key)) {
            loaded.insert(k.key, builtin.value(k.key));
            filled << k.key;
        }
    }
    if (!doc.isObject())
        logger_.debug(
            QStringLiteral("⚠️ Custom theme file holds no JSON object; using the built-in custom colours."));
    else if (!filled.isEmpty())
        logger_.debug(QStringLiteral("⚠️ Custom theme lacks %1; using the built-in colours for them.")
                          .arg(filled.join(QStringLiteral(", "))));
    record(CUSTOM_THEME) = loaded;
    logger_.debug(QStringLiteral("✅ Loaded custom theme from %1").arg(shown));
}

bool ThemeBook::save_custom_theme() const
{
    QJsonObject object;
    // `find` cannot return null here, since the constructor added the Custom Theme.
    const ThemeRecord& custom = *find(CUSTOM_THEME);
    for (auto it = custom.begin(); it != custom.end(); ++it)
        object.insert(it.key(), it.value());
    // QSaveFile writes to a temporary file and replaces the real one only on `commit`, so a failed
    // save keeps the previous file.
    QSaveFile file(custom_path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        logger_.debug(QStringLiteral("❌ Failed to save custom theme: %1").arg(describe(file, custom_path_)));
        return false;
    }
    logger_.debug(QStringLiteral("✅ Saved custom theme to %1")
                      .arg(QDir::toNativeSeparators(QFileInfo(custom_path_).absoluteFilePath())));
    return true;
}

bool ThemeBook::select(const QString& name)
{
    // An empty name applies the current theme again. An unknown name is still kept and written to
    // the file, though the colours then come from the Light Theme.
    if (!name.isEmpty())
        current_theme_ = name;
    // The colours come from the record as it is now; a reloaded custom record
    // serves the next application and the editor.
    const ThemeRecord* found = find(current_theme_);
    // This has to be a copy made before the reload, because `load_custom_theme` overwrites the
    // very record `found` points to.
    const ThemeRecord chosen = found ? *found : *find(LIGHT_THEME);
    // The test is on `name`, not on the current theme: applying the custom theme again without a
    // name does not reread the file, so changes made to the record in memory survive.
    if (name == CUSTOM_THEME)
        load_custom_theme();
    colors_ = ThemeColors::from(chosen);
    return save_theme_name();
}

// The return value is what `select` passes on. The theme is already in use by then, so a failure
// only means that the name is not remembered.
bool ThemeBook::save_theme_name() const
{
    QSaveFile file(config_path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(current_theme_.toUtf8()) < 0 || !file.commit()) {
        logger_.debug(QStringLiteral("Failed to save theme config: %1").arg(describe(file, config_path_)));
        return false;
    }
    return true;
}

}  // namespace korva
