// Every built-in theme, as drawn: text reads on every background, the selected
// queue row stands out from both stripes, and the clip sliders show.
#include "app/my_app.h"
#include "core/themes.h"
#include "program_folder.h"
#include "queue/queue_table_model.h"
#include "ui/clip_tab.h"
#include "ui/main_window.h"
#include "ui/option_tabs.h"
#include "ui/theme_apply.h"
#include "ui_helpers.h"

#include <QAction>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// An estimate taken from pixels alone. If the picture has a single colour, both fields hold it.
struct Ink {
    QColor background;  // the colour most of the picture is drawn in
    QColor text;        // the drawn colour that contrasts most with it
};

// Counts the pixels of each colour, takes the most frequent one as the background, then searches
// the colours found for the strongest contrast with it. The blended pixels at the edges of letters
// lie between the two colours, so a full stroke wins over them.
Ink ink_of(const QImage& image)
{
    // Alpha is forced to opaque in the keys, so one colour is not counted under several alpha
    // values.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            counts[image.pixel(x, y) | 0xff000000u] += 1;
    // Zero is never a key, since all keys are opaque, so its count is 0 and the first colour met
    // replaces it. value() inserts nothing, which keeps the iterators valid.
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(most))
            most = it.key();
    // The text starts out equal to the background, the lowest contrast there is, so a picture
    // without text fails the check on its ratio.
    Ink ink{QColor::fromRgb(most), QColor::fromRgb(most)};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (contrast_ratio(QColor::fromRgb(it.key()), ink.background) > contrast_ratio(ink.text, ink.background))
            ink.text = QColor::fromRgb(it.key());
    return ink;
}

// A null `area` means the whole widget.
QImage picture(QWidget* widget, const QRect& area = {})
{
    return widget->grab(area.isNull() ? widget->rect() : area).toImage();
}

}  // namespace

TEST(ThemeContrast, EveryBuiltInThemeReadsWell)
{
    test::ProgramFolder folder;
    test::Program p(folder);
    MainWindow& w = p.window;
    OptionTabs& tabs = p.app->option_tabs();
    w.resize(1366, 768);
    std::vector<QueueRow> rows;
    // Rows 0 and 1 show the two stripes, row 2 the retry mark, and row 3 is left for the
    // selection. No status is set, which leaves those cells empty.
    for (int i = 0; i < 4; ++i) {
        QueueRow row;
        row.id = i + 1;
        row.file = QStringLiteral("clip%1.mp4").arg(i);
        row.retry = i == 2;
        rows.push_back(row);
    }
    p.app->queue_model()->append_rows(rows);

    for (const QString& name : {DARK_THEME, LIGHT_THEME, CUSTOM_THEME}) {
        SCOPED_TRACE(name.toStdString());
        for (QAction* a : w.theme_actions)
            if (a->text() == name)
                a->trigger();
        w.tab_control->setCurrentIndex(0);
        test::bring_forward(tabs.folder_suffix_edit);
        test::bring_forward(tabs.format_cb);
        QTreeView* tv = w.queue_tv;
        // The round before left row 3 selected. It is cleared so that each theme starts from
        // unselected rows.
        tv->clearSelection();
        test::settle(3);

        // Joins the file and status cells into one rectangle, which covers whatever columns lie
        // between them.
        auto row_area = [tv](int row) {
            const QModelIndex first = tv->model()->index(row, QueueTableModel::FileColumn);
            const QModelIndex status = tv->model()->index(row, QueueTableModel::StatusColumn);
            return tv->visualRect(first).united(tv->visualRect(status));
        };
        // The centre of an empty status cell has no text on it, so the pixel there is the row's
        // own background.
        auto cell_colour = [tv](int row) {
            const QRect empty = tv->visualRect(tv->model()->index(row, QueueTableModel::StatusColumn));
            return picture(tv->viewport()).pixelColor(empty.center());
        };
        const QColor even = cell_colour(0);
        const QColor odd = cell_colour(1);

        // Text on every background the theme paints.
        QTabBar* bar = w.tab_control->tabBar();
        // The pictures are taken here, before row 3 is selected. The selected row is added to a
        // copy of the list afterwards.
        const std::vector<std::pair<const char*, QImage>> texts{
            {"label on the background", picture(w.current_file_label)},
            {"button", picture(w.pause_button)},
            {"text field", picture(tabs.folder_suffix_edit)},
            {"combo box", picture(tabs.format_cb)},
            {"information label", picture(tabs.warning_label_preset)},
            {"selected tab", picture(bar, bar->tabRect(0))},
            {"other tab", picture(bar, bar->tabRect(1))},
            {"column heading",
             picture(tv->header(), QRect(0, 0, tv->header()->sectionSize(0), tv->header()->height()))},
            {"text pane", picture(w.history_tab->viewport(), QRect(0, 0, 300, 20))},
            {"status bar", picture(w.run_state_label)},
            {"even row", picture(tv->viewport(), row_area(0))},
            {"odd row", picture(tv->viewport(), row_area(1))},
            {"row marked for retry", picture(tv->viewport(), row_area(2))},
        };
        // One index is enough, because the Rows flag extends the selection to the whole row.
        tv->selectionModel()->select(tv->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        test::settle(2);
        const QColor selected = cell_colour(3);
        std::vector<std::pair<const char*, QImage>> all = texts;
        all.emplace_back("selected row", picture(tv->viewport(), row_area(3)));
        for (const auto& [what, image] : all) {
            // The weakest acceptable case is judged per picture: a text must reach 4.5 against the
            // colour that fills most of its own picture.
            const Ink ink = ink_of(image);
            EXPECT_GE(contrast_ratio(ink.text, ink.background), 4.5)
                << what << ": " << ink.text.name().toStdString() << " on " << ink.background.name().toStdString();
        }

        // The selected row against both stripes.
        EXPECT_GE(contrast_ratio(selected, even), 1.5)
            << selected.name().toStdString() << " / " << even.name().toStdString();
        EXPECT_GE(contrast_ratio(selected, odd), 1.5)
            << selected.name().toStdString() << " / " << odd.name().toStdString();

        // The clip sliders: most of the groove's middle line stands out from the page.
        ClipTab* clip = p.app->clip_tab();
        test::bring_forward(clip->clip_start_scale);
        test::settle(1);
        for (QSlider* slider : {clip->clip_start_scale, clip->clip_end_scale}) {
            const QImage image = picture(slider);
            // The page colour comes from the slider's own picture, as its most frequent colour, so
            // the groove is compared with what really surrounds it.
            const QColor page = ink_of(image).background;
            int visible = 0;
            // Walks the middle line of the picture and counts the pixels that reach 3.0 against
            // the page. For a slider 301 pixels wide, at least 150 have to.
            for (int x = 0; x < image.width(); ++x)
                visible += contrast_ratio(image.pixelColor(x, image.height() / 2), page) >= 3.0 ? 1 : 0;
            EXPECT_GE(visible, image.width() / 2) << slider->objectName().toStdString();
        }
    }
}
