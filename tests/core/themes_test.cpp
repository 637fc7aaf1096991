/*
 * Exercises ThemeBook, which holds one colour record per theme, remembers the chosen name in a
 * config file and keeps the custom theme in a JSON file. Each test that needs a book gives it its
 * own temporary folder and a TestContext, whose view collects the log lines that the tests
 * compare. Selecting a theme sets the colours and the current name and writes the name to disk;
 * loading the custom theme replaces only that record. Problems with files show up as log lines and
 * return values, and the book remains usable after them.
 */
#include "core/themes.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace korva;

namespace {

// ASSERT_TRUE returns from the function it stands in, so this must return void, and a failure here
// does not end the calling test. The file is closed on return, so the book reads the complete
// content.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    // A missing file and an empty one both give an empty array, so callers compare with content
    // that is not empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The order is that of theme_keys, which the first test pins, so tests comparing with a record's
// keys sort both sides.
QStringList ten_keys()
{
    QStringList keys;
    for (const ThemeKey& k : theme_keys())
        keys << k.key;
    return keys;
}

}  // namespace

TEST(ThemeTable, HoldsTheThreeThemesInMenuOrderWithTenKeysEach)
{
    test::TestContext t;
    QTemporaryDir dir;
    ThemeBook book(dir.path(), t.ctx.logger);
    EXPECT_EQ(book.names(), (QStringList{"Dark Theme", "Light Theme", "Custom Theme"}));
    EXPECT_EQ(ten_keys(), (QStringList{"bg", "fg", "btn", "progress", "tab_active_bg", "tab_inactive_bg",
                                       "tab_active_fg", "tab_inactive_fg", "entry_bg", "info_text"}));
    for (const QString& name : book.names()) {
        QStringList keys = book.record(name).keys();
        QStringList expected = ten_keys();
        keys.sort();
        expected.sort();
        EXPECT_EQ(keys, expected) << name.toStdString();
    }
    EXPECT_EQ(book.record("Dark Theme").value("bg"), "#1e1e1e");
    EXPECT_EQ(book.record("Light Theme").value("bg"), "whitesmoke");
    // The custom theme starts out as a copy of the Light Theme, so later tests change a colour to
    // tell the two apart.
    EXPECT_EQ(book.record("Custom Theme"), book.record("Light Theme"));
    EXPECT_EQ(book.config_path(), QDir(dir.path()).filePath("video_encoder_theme.cfg"));
}

TEST(LoadSavedTheme, UsesATrimmedKnownNameAndOtherwiseTheDarkTheme)
{
    struct Case {
        std::optional<QByteArray> content;  // none: no file
        const char* expected;
    } cases[] = {
        {std::nullopt, "Dark Theme"},
        {QByteArray("Light Theme\n"), "Light Theme"},
        {QByteArray("  Custom Theme \r\n"), "Custom Theme"},
        {QByteArray("Neon Theme"), "Dark Theme"},
        {QByteArray("light theme"), "Dark Theme"},
        {QByteArray(""), "Dark Theme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content->toStdString() : "no file");
        test::TestContext t;
        QTemporaryDir dir;
        ThemeBook book(dir.path(), t.ctx.logger);
        // Without content the file is not created at all, which keeps the "no file" row apart from
        // the row with an empty file.
        if (c.content)
            write_file(book.config_path(), *c.content);
        EXPECT_EQ(book.load_saved_theme(), c.expected);
        // An unknown, wrongly cased or empty name falls back silently; a log line is expected only
        // when the file cannot be read.
        EXPECT_TRUE(t.view.debug().isEmpty());
    }
}

TEST(LoadSavedTheme, AnUnreadableFileSaysSoAndGivesTheDarkTheme)
{
    test::TestContext t;
    QTemporaryDir dir;
    ThemeBook book(dir.path(), t.ctx.logger);
    // Opening a folder as a file fails for whichever user runs the test, which removing read
    // permission would not guarantee.
    ASSERT_TRUE(QDir().mkpath(book.config_path()));  // a folder where the file should be
    EXPECT_EQ(book.load_saved_theme(), "Dark Theme");
    ASSERT_EQ(t.view.debug().size(), 1);
    EXPECT_TRUE(t.view.debug()[0].startsWith("Failed to load theme config: ")) << t.view.debug()[0].toStdString();
}

TEST(SelectTheme, SetsTheColoursAndRemembersTheNameWithoutALineBreak)
{
    test::TestContext t;
    QTemporaryDir dir;
    ThemeBook book(dir.path(), t.ctx.logger);
    EXPECT_TRUE(book.select("Light Theme"));
    EXPECT_EQ(book.current_theme(), "Light Theme");
    EXPECT_EQ(read_file(book.config_path()), "Light Theme");
    EXPECT_EQ(book.colors().bg_color, "whitesmoke");
    EXPECT_EQ(book.colors().entry_bg, "#ffffff");

    // Without a name the current theme is applied again.
    EXPECT_TRUE(book.select());
    EXPECT_EQ(book.current_theme(), "Light Theme");

    // A name the table lacks draws in the Light Theme's colours and is kept as it is.
    EXPECT_TRUE(book.select("Dark Theme"));
    EXPECT_TRUE(book.select("Neon Theme"));
    EXPECT_EQ(book.current_theme(), "Neon Theme");
    EXPECT_EQ(book.colors().bg_color, "whitesmoke");
    // The unknown name is written as well. Reading it back at the next start gives the Dark Theme,
    // as the "Neon Theme" row of the load test shows.
    EXPECT_EQ(read_file(book.config_path()), "Neon Theme");
}

TEST(ThemeColours, InformationTextFallsBackToTheTextColour)
{
    ThemeRecord record = builtin_theme("Dark Theme");
    record["info_text"] = "#ff8800";
    EXPECT_EQ(ThemeColors::from(record).info_text_color, "#ff8800");
    // The steps walk down the fallback: the theme's own info_text, then its fg, which is white in
    // the Dark Theme, and black once both are gone.
    record.remove("info_text");
    EXPECT_EQ(ThemeColors::from(record).info_text_color, "#ffffff");
    record.remove("fg");
    EXPECT_EQ(ThemeColors::from(record).info_text_color, "#000000");
}

TEST(CustomTheme, SaveAndLoadRoundTripTheTenKeysOnOneLine)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("custom_theme.json");
    ThemeRecord mine;
    int i = 0;
    // Each key gets its own grey, from "#101010" for the first to "#a0a0a0" for the tenth, so two
    // swapped keys would be noticed.
    for (const QString& key : ten_keys())
        mine[key] = QStringLiteral("#%1").arg(0x101010 * ++i, 6, 16, QLatin1Char('0'));
    {
        ThemeBook book(dir.path(), t.ctx.logger);
        book.record("Custom Theme") = mine;
        EXPECT_TRUE(book.save_custom_theme());
    }
    const QByteArray bytes = read_file(path);
    // Trimming first allows a line break at the end of the file but none inside the JSON.
    EXPECT_FALSE(bytes.trimmed().contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    QStringList keys = object.keys();
    QStringList expected = ten_keys();
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected);

    // A second book starts with the built-in custom colours, so a match with the saved record
    // proves that they came from the file.
    ThemeBook next(dir.path(), t.ctx.logger);
    next.load_custom_theme();
    EXPECT_EQ(next.record("Custom Theme"), mine);
    // Loading must leave the Light Theme alone, although the custom record began with the same
    // colours.
    EXPECT_EQ(next.record("Light Theme"), builtin_theme("Light Theme"));
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // Both books write to the same logger, so the line about saving and the one about loading
    // arrive in one list.
    EXPECT_EQ(t.view.debug(), (QStringList{"✅ Saved custom theme to " + shown, "✅ Loaded custom theme from " + shown}));
}

TEST(CustomTheme, FilesThatCannotBeUsedAsTheyAreAreFilledOrRefused)
{
    const ThemeRecord builtin = builtin_theme("Custom Theme");
    // The expected record for a file with a bg only: that colour comes from the file and the other
    // needed ones from the built-in theme. The file's fg is the number 7, not a text, so it counts
    // as lacking.
    ThemeRecord only_bg = builtin;
    only_bg["bg"] = "#101010";
    only_bg.remove("info_text");  // not needed: the labels follow the text colour
    ThemeRecord without_info = builtin;
    without_info["fg"] = "#123456";
    without_info.remove("info_text");
    QJsonObject without_info_json;
    for (auto it = without_info.begin(); it != without_info.end(); ++it)
        without_info_json[it.key()] = it.value();

    struct Case {
        const char* what;
        QByteArray content;
        std::optional<ThemeRecord> record;  // none: the record stays as it was
        QString first_line;                 // what the debug log starts with
    } cases[] = {
        {"not JSON", "{bg: nope", std::nullopt, "❌ Failed to load custom theme: "},
        {"not an object", "[\"#101010\"]", builtin, "⚠️ Custom theme file holds no JSON object"},
        {"lacks colours", R"({"bg": "#101010", "fg": 7})", only_bg,
         "⚠️ Custom theme lacks fg, btn, progress, tab_active_bg, tab_inactive_bg, tab_active_fg, "
         "tab_inactive_fg, entry_bg;"},
        {"lacks only info_text", QJsonDocument(without_info_json).toJson(), without_info,
         "✅ Loaded custom theme from "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestContext t;
        QTemporaryDir dir;
        ThemeBook book(dir.path(), t.ctx.logger);
        // The changed btn tells "left as it was" from "reset to the built-in theme". Broken JSON
        // keeps "#abcdef", while a JSON array puts the built-in colours back.
        ThemeRecord before = builtin;
        before["btn"] = "#abcdef";
        book.record("Custom Theme") = before;
        write_file(book.custom_theme_path(), c.content);
        book.load_custom_theme();
        EXPECT_EQ(book.record("Custom Theme"), c.record.value_or(before));
        ASSERT_FALSE(t.view.debug().isEmpty());
        EXPECT_TRUE(t.view.debug().first().startsWith(c.first_line)) << t.view.debug().first().toStdString();
        // The closing "Loaded" line must appear exactly when the record was replaced, even if a
        // warning came first. Where only info_text is missing, the first line is already the last.
        EXPECT_EQ(t.view.debug().last().startsWith("✅ Loaded custom theme from "), c.record.has_value());
    }

    // A record without `info_text` draws the information labels in the text colour.
    test::TestContext t;
    QTemporaryDir dir;
    ThemeBook book(dir.path(), t.ctx.logger);
    write_file(book.custom_theme_path(), QJsonDocument(without_info_json).toJson());
    book.load_custom_theme();
    // Selecting draws from the record in memory, so the file has to be loaded beforehand for its
    // fg to reach the label colour.
    book.select("Custom Theme");
    EXPECT_EQ(book.colors().info_text_color, "#123456");
}

TEST(CustomTheme, AMissingFileChangesNothingAndSaysNothing)
{
    test::TestContext t;
    QTemporaryDir dir;
    ThemeBook book(dir.path(), t.ctx.logger);
    book.load_custom_theme();
    EXPECT_EQ(book.record("Custom Theme"), builtin_theme("Custom Theme"));
    EXPECT_TRUE(t.view.debug().isEmpty());
}

TEST(CustomTheme, ApplyingItUsesTheRecordAsItWasAndReloadsTheFileForLater)
{
    test::TestContext t;
    QTemporaryDir dir;
    ThemeBook book(dir.path(), t.ctx.logger);
    book.record("Custom Theme")["bg"] = "#222222";
    ThemeRecord on_disk = builtin_theme("Custom Theme");
    on_disk["bg"] = "#333333";
    QJsonObject object;
    for (auto it = on_disk.begin(); it != on_disk.end(); ++it)
        object[it.key()] = it.value();
    write_file(book.custom_theme_path(), QJsonDocument(object).toJson());

    // The record is applied before the file is read: "#222222" from memory reaches the colours,
    // and the reload then leaves "#333333" in the record.
    book.select("Custom Theme");
    EXPECT_EQ(book.colors().bg_color, "#222222");
    EXPECT_EQ(book.record("Custom Theme").value("bg"), "#333333");
}

TEST(ThemeFiles, AnUnwritableFolderReportsBothFailuresAndStillSelects)
{
    test::TestContext t;
    QTemporaryDir dir;
    // A "folder" below a regular file cannot hold files, whoever runs the test.
    const QString blocker = QDir(dir.path()).filePath("program");
    write_file(blocker, "x");
    ThemeBook book(QDir(blocker).filePath("bin"), t.ctx.logger);

    // False reports only that the name could not be saved; the theme and its colours are in force
    // all the same.
    EXPECT_FALSE(book.select("Light Theme"));
    EXPECT_EQ(book.current_theme(), "Light Theme");
    EXPECT_EQ(book.colors().bg_color, "whitesmoke");
    EXPECT_FALSE(book.save_custom_theme());
    // One line for each failed write and no more, in the order of the two calls.
    ASSERT_EQ(t.view.debug().size(), 2);
    EXPECT_TRUE(t.view.debug()[0].startsWith("Failed to save theme config: ")) << t.view.debug()[0].toStdString();
    EXPECT_TRUE(t.view.debug()[1].startsWith("❌ Failed to save custom theme: ")) << t.view.debug()[1].toStdString();
}

// The distance is not constant: "#f5f5f5" loses 9 per channel and "#1e1e1e" loses 13. A colour
// name gives the same stripe as its hex form, as "whitesmoke" and "#f5f5f5" show.
TEST(OddRowColour, IsALittleDarkerThanTheBackground)
{
    struct Case {
        const char* background;
        const char* stripe;
    } cases[] = {
        {"#1e1e1e", "#111111"},  // the Dark Theme's band
        {"whitesmoke", "#ececec"}, {"#f5f5f5", "#ececec"},
        {"#ffffff", "#f6f6f6"},    {"#000000", "#111111"},  // nothing darker: a little lighter
        {"#204080", "#122449"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(odd_row_color(c.background), c.stripe) << c.background;
}
