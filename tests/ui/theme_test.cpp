/*
 * Runs the whole program on a program folder made for the test and checks that a theme reaches
 * both the screen and the files: `video_encoder_theme.cfg` holds the chosen theme's name,
 * `custom_theme.json` the custom colours. Tests that need files from an earlier run write them
 * before they construct Program, because they are read at start-up. Changes then go in through the
 * menu or the editor, with the answers to the colour picker queued in `p.dialogs->colors` before
 * the click. Results are read back from the files, the theme book, the palette or grabbed pixels.
 */
#include "app/my_app.h"
#include "core/themes.h"
#include "program_folder.h"
#include "queue/queue_table_model.h"
#include "ui/main_window.h"
#include "ui/option_tabs.h"
#include "ui/qt_run_view.h"
#include "ui/theme_apply.h"
#include "ui/theme_control.h"
#include "ui/theme_editor.h"
#include "ui_helpers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// The program with a few helpers for looking at its theme.
struct Program : test::Program {
    using test::Program::Program;

    // Taken from the palette, not from a drawn pixel. QColor::name() gives lower-case "#rrggbb",
    // so a theme colour written as "whitesmoke" is compared as "#f5f5f5".
    QString window_bg() const { return window.palette().color(QPalette::Window).name(); }
    QString debug_text()
    {
        // Flushed first, so that a message still waiting in the view is in the text that is
        // returned.
        app->view()->flush();
        return window.debug_tab->toPlainText();
    }
    // The result can be null, so callers assert on it before use. It must not be used after the
    // editor has closed, when editor() returns null again.
    ThemeEditor* open_editor()
    {
        window.edit_theme_action->trigger();
        return app->themes().editor();
    }
    void trigger_theme(const QString& name)
    {
        // Entries are matched by their exact text. A name that matches none triggers nothing and
        // raises no error here; it shows only in the checks that follow.
        for (QAction* a : window.theme_actions)
            if (a->text() == name)
                a->trigger();
        test::settle(2);
    }
};

using test::ProgramFolder;

// `count` queue rows; those at the `retry` positions are marked for retry,
// those at `failed` as failed too.
std::vector<QueueRow> queue_rows(int count, const QList<int>& retry = {}, const QList<int>& failed = {})
{
    std::vector<QueueRow> rows;
    for (int i = 0; i < count; ++i) {
        QueueRow row;
        row.id = i + 1;
        row.file = QStringLiteral("clip%1.mp4").arg(i);
        // A failed row is always marked for retry too: queue_rows(5, {2, 3}, {4}) gives rows 2 and
        // 3 the retry mark alone and row 4 both. Positions count from 0 while ids start at 1.
        row.retry = retry.contains(i) || failed.contains(i);
        row.failed = failed.contains(i);
        rows.push_back(row);
    }
    return rows;
}

QJsonObject json_object(const QByteArray& bytes)
{
    // Bytes that are not a JSON object give an empty object, so a missing or broken file shows up
    // as missing values in the caller's checks.
    return QJsonDocument::fromJson(bytes).object();
}

QByteArray custom_json(const QString& bg)
{
    // Starts from the built-in custom theme, so the other colours are filled in and only the
    // background differs.
    ThemeRecord record = builtin_theme(CUSTOM_THEME);
    record["bg"] = bg;
    QJsonObject o;
    for (auto it = record.begin(); it != record.end(); ++it)
        o[it.key()] = it.value();
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Colour of one pixel of `widget` as drawn.
QString pixel(QWidget* widget, QPoint at)
{
    // `at` is in the widget's own coordinates, while the grabbed image is in device pixels: at a
    // ratio of 2, the point (4, 10) is read at (8, 20).
    return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF()).name();
}

// Whether `widget` draws some pixel in exactly `color` (text strokes, for instance).
bool draws(QWidget* widget, const QString& color)
{
    const QImage image = widget->grab().toImage();
    // The match is exact. The smoothed edges of letters are blends and do not count, so some pixel
    // has to carry the full colour.
    const QColor wanted(color);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == wanted)
                return true;
    return false;
}

}  // namespace

TEST(ThemeStartup, FirstLaunchWritesTheDarkThemeAndBuildsTheWindowInIt)
{
    ProgramFolder folder;
    Program p(folder);
    EXPECT_EQ(folder.read("video_encoder_theme.cfg"), "Dark Theme");
    // Only the theme's name is written on a first launch; the custom colours get a file once they
    // are applied in the editor.
    EXPECT_FALSE(QFile::exists(folder.file("custom_theme.json")));
    EXPECT_EQ(p.app->themes().book().current_theme(), "Dark Theme");
    EXPECT_EQ(p.window_bg(), "#1e1e1e");
    // The queue carries its row colours from the start.
    p.app->queue_model()->append_rows(queue_rows(2));
    auto* model = p.window.queue_tv->model();
    // Rows are striped by position: the even row 0 has the window's background, the odd row 1 a
    // darker shade.
    EXPECT_EQ(model->data(model->index(0, 0), Qt::BackgroundRole).value<QBrush>().color().name(), "#1e1e1e");
    EXPECT_EQ(model->data(model->index(1, 0), Qt::BackgroundRole).value<QBrush>().color().name(), "#111111");
}

TEST(ThemeStartup, UsesTheRememberedThemeAndTheSavedCustomColours)
{
    // In order: a trailing newline in the file does not spoil the name and is gone afterwards;
    // saved custom colours are used; without their file the custom theme falls back to its
    // built-in colours; an unknown name falls back to the Dark Theme and is replaced in the file.
    struct Case {
        QByteArray cfg;
        QByteArray custom;  // empty: no file
        const char* window_bg;
        const char* cfg_after;
    } cases[] = {
        {"Light Theme\n", {}, "#f5f5f5", "Light Theme"},
        {"Custom Theme", custom_json("#203040"), "#203040", "Custom Theme"},
        {"Custom Theme", {}, "#f5f5f5", "Custom Theme"},
        {"Neon Theme", {}, "#1e1e1e", "Dark Theme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg.toStdString());
        ProgramFolder folder;
        folder.write("video_encoder_theme.cfg", c.cfg);
        // An empty `custom` means that no file is written at all, which is a different case from
        // an empty file.
        if (!c.custom.isEmpty())
            folder.write("custom_theme.json", c.custom);
        Program p(folder);
        EXPECT_EQ(p.window_bg(), c.window_bg);
        EXPECT_EQ(folder.read("video_encoder_theme.cfg"), c.cfg_after);
    }
}

// With KORVA_THEME_SHOTS set to a folder, the window is also saved there in each theme.
TEST(ThemeMenu, EachEntryAppliesItsThemeToEveryThemedElement)
{
    const QString shots = qEnvironmentVariable("KORVA_THEME_SHOTS");
    ProgramFolder folder;
    // Colours that appear nowhere else, so each element's source is plain.
    ThemeRecord custom{{"bg", "#203040"},
                       {"fg", "#f0e0d0"},
                       {"btn", "#405060"},
                       {"progress", "#10c020"},
                       {"tab_active_bg", "#806040"},
                       {"tab_inactive_bg", "#304050"},
                       {"tab_active_fg", "#fff0a0"},
                       {"tab_inactive_fg", "#a0b0c0"},
                       {"entry_bg", "#102030"},
                       {"info_text", "#ff4040"}};
    QJsonObject o;
    for (auto it = custom.begin(); it != custom.end(); ++it)
        o[it.key()] = it.value();
    folder.write("custom_theme.json", QJsonDocument(o).toJson());

    Program p(folder);
    MainWindow& w = p.window;
    OptionTabs& tabs = p.app->option_tabs();
    w.resize(1400, 860);
    // An even and an odd row marked for retry, and a failed row.
    p.app->queue_model()->append_rows(queue_rows(5, {2, 3}, {4}));

    // Each theme is applied over the one before in the same running program, so an element that
    // kept its old colours fails in the next round.
    for (const QString& name : {QString("Dark Theme"), QString("Light Theme"), QString("Custom Theme")}) {
        SCOPED_TRACE(name.toStdString());
        p.trigger_theme(name);
        EXPECT_EQ(folder.read("video_encoder_theme.cfg"), name);
        EXPECT_EQ(p.app->themes().book().current_theme(), name);
        // The expected colours come from the record written above for the custom theme and from
        // the built-in one otherwise. `hex` brings names and hex values to the one form that
        // pixel() returns.
        const ThemeColors c = ThemeColors::from(name == "Custom Theme" ? custom : builtin_theme(name));
        auto hex = [](const QString& text) { return QColor::fromString(text).name(); };
        EXPECT_EQ(p.window_bg(), hex(c.bg_color));

        // Tabs: the chosen one and the others.
        w.tab_control->setCurrentIndex(0);
        test::settle(1);
        QTabBar* bar = w.tab_control->tabBar();
        // Tab 0 has just been chosen, so tab 1 shows the inactive colour. The point lies 4 pixels
        // in from the tab's corner, past its edge.
        EXPECT_EQ(pixel(bar, bar->tabRect(0).topLeft() + QPoint(4, 4)), hex(c.tab_active_bg));
        EXPECT_EQ(pixel(bar, bar->tabRect(1).topLeft() + QPoint(4, 4)), hex(c.tab_inactive_bg));

        // Buttons, progress bar trough and bar, text field, combo box.
        EXPECT_EQ(pixel(w.pause_button, {4, w.pause_button->height() / 2}), hex(c.btn_color));
        // At 0 the middle of the bar shows the trough, at 100 the filled part. The value goes back
        // to 0 so that each theme starts from the same state.
        w.progress->setValue(0);
        EXPECT_EQ(pixel(w.progress, {w.progress->width() / 2, w.progress->height() / 2}), hex(c.entry_bg));
        w.progress->setValue(100);
        EXPECT_EQ(pixel(w.progress, {w.progress->width() / 2, w.progress->height() / 2}), hex(c.progress_color));
        w.progress->setValue(0);
        test::bring_forward(tabs.cleanup_file_suffix_edit);
        test::bring_forward(tabs.format_cb);
        test::settle(1);
        EXPECT_EQ(pixel(tabs.cleanup_file_suffix_edit, {3, 3}), hex(c.entry_bg));
        EXPECT_EQ(pixel(tabs.format_cb, {3, 3}), hex(c.entry_bg));

        // The CRF slider's trough takes the text colour (black in the Light Theme).
        QSlider* crf = tabs.quality_slider;
        // Read 3 pixels from the right end, which is trough only as long as the slider's handle
        // does not stand there.
        EXPECT_EQ(pixel(crf, {crf->width() - 3, crf->height() / 2}), hex(c.fg_color));

        // Text panes and the information labels.
        EXPECT_EQ(pixel(w.history_tab->viewport(),
                        {w.history_tab->viewport()->width() - 5, w.history_tab->viewport()->height() - 5}),
                  hex(c.bg_color));
        // Where the letters fall is not known, so the whole label is searched for the colour and
        // no single point is read.
        EXPECT_TRUE(draws(tabs.warning_label_cleanup, hex(c.info_text_color)));
        EXPECT_TRUE(draws(tabs.warning_label_preset, hex(c.info_text_color)));

        // Queue: headings, stripes, retry and the selected row.
        QHeaderView* header = w.queue_tv->header();
        EXPECT_EQ(pixel(header, {4, header->height() / 2}), hex(c.tab_inactive_bg));
        QWidget* viewport = w.queue_tv->viewport();
        // Reads the middle of the Status cell, which carries no text because queue_rows() sets no
        // status. The failed row has an icon in that cell, so its colour is read from the Folder
        // column instead. visualRect() is in viewport coordinates, hence the grab of the viewport.
        auto row_pixel = [&](int row) {
            const QModelIndex empty_cell = w.queue_tv->model()->index(row, QueueTableModel::StatusColumn);
            return pixel(viewport, w.queue_tv->visualRect(empty_cell).center());
        };
        // The round before left row 1 selected, which would hide its stripe.
        w.queue_tv->clearSelection();
        test::settle(1);
        EXPECT_EQ(row_pixel(0), hex(c.bg_color));
        EXPECT_EQ(row_pixel(1), odd_row_color(hex(c.bg_color)));
        // Row 2 is even and row 3 odd, yet both show the same colour: the retry mark goes over the
        // stripes.
        EXPECT_EQ(row_pixel(2), hex(c.tab_inactive_bg));
        EXPECT_EQ(row_pixel(3), hex(c.tab_inactive_bg));
        // A failed row stands out in every theme: red mixed into the background, and the error sign.
        const QColor failed = QColor::fromString(
            pixel(viewport,
                  w.queue_tv->visualRect(w.queue_tv->model()->index(4, QueueTableModel::FolderColumn)).center()));
        // A plain grey background does not pass: "#1e1e1e" has red and green at 30, and 30 is not
        // above 70.
        EXPECT_GT(failed.red(), failed.green() + 40) << failed.name().toStdString();
        EXPECT_NE(failed.name(), hex(c.tab_inactive_bg));
        QAbstractItemModel* rows = w.queue_tv->model();
        EXPECT_FALSE(rows->data(rows->index(4, QueueTableModel::StatusColumn), Qt::DecorationRole).isNull());
        // Row 3 is marked for retry but has not failed, so the sign belongs to failure alone.
        EXPECT_TRUE(rows->data(rows->index(3, QueueTableModel::StatusColumn), Qt::DecorationRole).isNull());
        // The index names column 0 only; the Rows flag widens the selection to the whole row,
        // which row_pixel() needs as it reads the Status column.
        w.queue_tv->selectionModel()->select(w.queue_tv->model()->index(1, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        test::settle(1);
        // The selected row takes the active-tab colours wherever they stand out
        // from the stripes; the Light Theme's "#e0e0e0" does not, so it gets a
        // readable selection of its own.
        const QueueRowColors::Colors selected = selection_colors(c);
        EXPECT_EQ(row_pixel(1), selected.background.name());
        EXPECT_TRUE(draws(viewport, selected.foreground.name()));
        if (name != "Light Theme") {
            EXPECT_EQ(selected.background.name(), hex(c.tab_active_bg));
            EXPECT_EQ(selected.foreground.name(), hex(c.tab_active_fg));
        }
        EXPECT_EQ(w.queue_tv->visualRect(w.queue_tv->model()->index(0, 0)).height(), 24);
        // Spaces become underscores in the file name, as in "theme-Dark_Theme.png". The folder has
        // to exist, because save() does not create it.
        if (!shots.isEmpty())
            w.grab().save(QDir(shots).filePath(QStringLiteral("theme-%1.png").arg(name).replace(' ', '_')));
    }
}

TEST(ThemeEditor, ShowsARowPerColourAndDiscardsPicksWhenClosed)
{
    ProgramFolder folder;
    Program p(folder);
    // State from before the editor opens, to be compared once it has closed without applying.
    const QByteArray cfg_before = folder.read("video_encoder_theme.cfg");
    const ThemeRecord custom_before = p.app->themes().book().record(CUSTOM_THEME);

    ThemeEditor* editor = p.open_editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Edit Custom Theme");
    EXPECT_EQ(editor->size(), QSize(400, 500));
    EXPECT_EQ(editor->windowModality(), Qt::ApplicationModal);
    QStringList labels, pending;
    for (const ThemeEditor::Row& row : editor->rows()) {
        labels << row.caption->text();
        pending << row.pending;
    }
    // The order matters beyond the labels: these tests pick rows by number, 0 for the background,
    // 1 for the text colour and the last for the information text.
    EXPECT_EQ(labels, (QStringList{"Background", "Text Color", "Button Background", "Progress Bar", "Active Tab BG",
                                   "Inactive Tab BG", "Active Tab Text", "Inactive Tab Text", "Input Field BG",
                                   "Information Text"}));
    // A pending colour keeps the spelling of the theme record, here a colour name and not its hex
    // value.
    EXPECT_EQ(pending.first(), "whitesmoke");

    // A cancelled pick changes nothing; a made one shows in the swatch only.
    p.dialogs->colors = {std::nullopt, QString("#123456")};
    // The first queued answer is empty and stands for a cancelled dialog; the second click takes
    // the next answer. Both clicks have asked, as the two recorded titles show.
    editor->rows()[0].choose->click();
    EXPECT_EQ(editor->rows()[0].pending, "whitesmoke");
    editor->rows()[0].choose->click();
    EXPECT_EQ(p.dialogs->asked, (QStringList{"Pick color for Background", "Pick color for Background"}));
    EXPECT_EQ(editor->rows()[0].pending, "#123456");
    EXPECT_EQ(pixel(editor->rows()[0].swatch, {editor->rows()[0].swatch->width() / 2, 6}), "#123456");

    editor->close();
    test::settle(2);
    EXPECT_EQ(p.app->themes().editor(), nullptr);
    // The window was in the Dark Theme all along: picks in the editor belong to the custom theme
    // and touch neither files, book nor window until they are applied.
    EXPECT_FALSE(QFile::exists(folder.file("custom_theme.json")));
    EXPECT_EQ(folder.read("video_encoder_theme.cfg"), cfg_before);
    EXPECT_EQ(p.app->themes().book().record(CUSTOM_THEME), custom_before);
    EXPECT_EQ(p.window_bg(), "#1e1e1e");
}

// Colours that make text hard to read are named before they are applied; the
// preview shows the pending colours together.
TEST(ThemeEditor, WarnsOfTextBelowAReadableContrast)
{
    ProgramFolder folder;
    Program p(folder);
    ThemeEditor* editor = p.open_editor();
    ASSERT_NE(editor, nullptr);
    test::settle(1);
    // isHidden() tells whether the label itself was hidden, whatever the state of the widgets
    // around it.
    EXPECT_TRUE(editor->contrast_warning()->isHidden()) << editor->contrast_warning()->text().toStdString();
    EXPECT_TRUE(editor->preview()->text().contains("Button"));

    // Black text on a dark blue background.
    p.dialogs->colors = {QString("#203040"), QString("#000000")};
    // The answers are used in the order of the clicks: the first for the background, the second
    // for the text.
    editor->rows()[0].choose->click();
    editor->rows()[1].choose->click();
    test::settle(1);
    EXPECT_FALSE(editor->contrast_warning()->isHidden());
    // By the WCAG formula the background has a luminance of about 0.028 and black has 0, so the
    // ratio is (0.028 + 0.05) / (0 + 0.05), about 1.56, shown as 1.6. Only the start is compared,
    // as other pairs of colours follow the comma.
    EXPECT_TRUE(editor->contrast_warning()->text().startsWith("⚠️ Hard to read (under 4.5:1): text 1.6:1, "))
        << editor->contrast_warning()->text().toStdString();
    // The preview already has the picked background although nothing has been applied.
    EXPECT_EQ(pixel(editor->preview(), {editor->preview()->width() - 3, 3}), "#203040");
    EXPECT_TRUE(editor->apply_button()->isEnabled()) << "a warning, not a refusal";
    editor->close();
}

TEST(ThemeEditor, ApplyThemeSavesAppliesAndLastsIntoTheNextLaunch)
{
    ProgramFolder folder;
    {
        // The inner block ends this Program before the next one starts, so the second launch has
        // only the folder's files to learn the theme from.
        Program p(folder);
        ThemeEditor* editor = p.open_editor();
        ASSERT_NE(editor, nullptr);
        p.dialogs->colors = {QString("#203040")};
        editor->rows()[0].choose->click();
        editor->apply_button()->click();
        test::settle(2);
        EXPECT_EQ(p.app->themes().editor(), nullptr);
        EXPECT_EQ(p.window_bg(), "#203040");
        EXPECT_EQ(folder.read("video_encoder_theme.cfg"), "Custom Theme");
        const QJsonObject saved = json_object(folder.read("custom_theme.json"));
        // One colour was picked, but all ten are saved, the untouched text colour among them.
        EXPECT_EQ(saved.size(), 10);
        EXPECT_EQ(saved.value("bg").toString(), "#203040");
        EXPECT_EQ(saved.value("fg").toString(), "#000000");
        EXPECT_TRUE(p.debug_text().contains("✅ Saved custom theme to "));
    }
    Program next(folder);
    EXPECT_EQ(next.app->themes().book().current_theme(), "Custom Theme");
    EXPECT_EQ(next.window_bg(), "#203040");
}

TEST(ThemeEditor, FillsMissingColoursFromTheThemeInUseEvenWhenClosed)
{
    ProgramFolder folder;
    QJsonObject o = json_object(custom_json("#203040"));
    // A saved theme that lacks one colour; the gap is still there in the loaded record until the
    // editor is opened.
    o.remove("info_text");
    folder.write("custom_theme.json", QJsonDocument(o).toJson());
    Program p(folder);  // the Dark Theme is in use
    EXPECT_FALSE(p.app->themes().book().record(CUSTOM_THEME).contains("info_text"));
    ThemeEditor* editor = p.open_editor();
    ASSERT_NE(editor, nullptr);
    // The last row is the information text, and its value comes from the Dark Theme because that
    // is the one in use.
    EXPECT_EQ(editor->rows().last().pending, "#ffffff");
    editor->close();
    // Closing throws away picks, but not a filled gap: the record in the book keeps the added
    // colour.
    EXPECT_EQ(p.app->themes().book().record(CUSTOM_THEME).value("info_text"), "#ffffff");
}

TEST(ThemeFiles, AnUnwritableProgramFolderReportsBothFailuresAndStillApplies)
{
    ProgramFolder folder;
    // Folders where the two files belong: neither can be written, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(folder.file("video_encoder_theme.cfg")));
    ASSERT_TRUE(QDir().mkpath(folder.file("custom_theme.json")));
    Program p(folder);
    // Neither name can be read as a file, so start-up goes on with the Dark Theme.
    EXPECT_EQ(p.window_bg(), "#1e1e1e");

    ThemeEditor* editor = p.open_editor();
    ASSERT_NE(editor, nullptr);
    p.dialogs->colors = {QString("#405060")};
    editor->rows()[0].choose->click();
    editor->apply_button()->click();
    test::settle(2);
    const QString debug = p.debug_text();
    // Apply saves the colours and the theme's name separately, and each failure has its own
    // message; the first does not keep the second from being tried.
    EXPECT_TRUE(debug.contains("❌ Failed to save custom theme: ")) << debug.toStdString();
    EXPECT_TRUE(debug.contains("Failed to save theme config: ")) << debug.toStdString();
    // The theme is in use in the running program even though nothing reached the disk.
    EXPECT_EQ(p.window_bg(), "#405060");
    EXPECT_EQ(p.app->themes().book().current_theme(), "Custom Theme");

    p.trigger_theme("Light Theme");
    EXPECT_EQ(p.window_bg(), "#f5f5f5");
    // The count covers the whole debug text, which still holds the earlier failure, so the failed
    // save after the menu choice brings it to two.
    EXPECT_EQ(p.debug_text().count("Failed to save theme config: "), 2);
}
