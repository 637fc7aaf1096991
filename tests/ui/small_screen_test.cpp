// The window on laptop screens: it fits, and every control can be reached.
#include "app/my_app.h"
#include "queue/queue_table_model.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/queue_columns.h"
#include "ui_helpers.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// The first test runs in full once for each size here, so a size added to the list gets all of its
// checks.
const QList<QSize> kLaptopSizes{{1280, 720}, {1366, 768}};

// `ancestor` must be a parent of `w` at some depth, as QWidget::mapTo requires. The result is not
// clipped: a control scrolled out of view gets a place outside the viewport, with negative
// coordinates when it lies above or to the left. That is what lets the callers compare widgets
// with different parents by plain rectangle tests.
QRect rect_in(QWidget* w, QWidget* ancestor)
{
    return {w->mapTo(ancestor, QPoint(0, 0)), w->size()};
}

// QAbstractButton takes in push buttons, check boxes, radio buttons and tool buttons. A spin box
// or an editable combo box also holds a line edit of its own, which a recursive child search finds
// and which counts here as a control too.
bool is_control(QWidget* w)
{
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QSlider*>(w) || qobject_cast<QSpinBox*>(w);
}

// Why `w` is not whole inside `area` of `window`, or an empty text.
QString not_whole(QWidget* w, QWidget* window, const QRect& area)
{
    const QRect r = rect_in(w, window);
    // The place is judged first, so a widget that is both outside and squeezed is reported as
    // outside. QRect edges are inclusive: in an area of 1280 pixels from 0 the last column is
    // 1279, so a widget at x 1200 that is 100 wide ends at 1299 and fails.
    if (!area.contains(r))
        return QStringLiteral("at %1,%2 %3x%4 lies outside %5,%6 %7x%8")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .arg(area.x())
            .arg(area.y())
            .arg(area.width())
            .arg(area.height());
    // Most widgets may shrink to their minimum hint, but a button is held to its full size hint,
    // the room its caption asks for. A widget without a minimum hint reports -1 by -1, which
    // passes at whatever size it has.
    QSize needed = w->minimumSizeHint();
    if (qobject_cast<QAbstractButton*>(w))
        needed = w->sizeHint();
    if (w->width() < needed.width() || w->height() < needed.height())
        return QStringLiteral("squeezed to %1x%2, needs %3x%4")
            .arg(w->width())
            .arg(w->height())
            .arg(needed.width())
            .arg(needed.height());
    return {};
}

// The text is read as a property by name, so one function serves all widget classes. A class
// without a `text` property, such as QSlider, yields an invalid QVariant and shows as an empty
// pair of quotes.
QString describe(QWidget* w)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->property("text").toString());
}

}  // namespace

TEST(SmallScreen, TheWindowFitsALaptopScreenAndEveryControlCanBeReached)
{
    for (const QSize& size : kLaptopSizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        MainWindow window;
        // `app` is declared after `window` and so is destroyed before it, while the window it was
        // given still exists. The other tests keep the same order.
        MyApp app(&window, test::bin_dir());
        window.show();
        window.fit_to_screen();
        // The size under test is asked for after fit_to_screen(), so that it is the last one
        // requested.
        window.resize(size);
        test::settle();
        // These limits leave some slack under the smaller size: 80 pixels of width and 20 of
        // height below 1280x720.
        EXPECT_LE(window.minimumSizeHint().width(), 1200);
        EXPECT_LE(window.minimumSizeHint().height(), 700);
        // A resize below the window's minimum is held at that minimum. All checks further down
        // measure against `size`, so they would mean nothing then, and the assertion ends the
        // test.
        ASSERT_EQ(window.size(), size) << "the window cannot be made that small";
        const QRect whole = window.rect();

        // The option tabs scroll: every control can be brought into their view.
        QScrollArea* scroll = window.options_scroll();
        // Controls are compared with the viewport and not with the scroll area, whose own
        // rectangle also covers the scroll bars. Since the scroll area must lie inside the window,
        // a control seen in the viewport is on the screen as well.
        QWidget* viewport = scroll->viewport();
        EXPECT_TRUE(whole.contains(rect_in(scroll, &window)));
        for (QTabWidget* tabs : {window.codec_tabs, window.option_tabs}) {
            for (int i = 0; i < tabs->count(); ++i) {
                // Widgets on a page that is not current are not visible, and the loop below would
                // skip them, so each page has to be brought forward before its controls are looked
                // at.
                tabs->setCurrentIndex(i);
                test::settle(1);
                SCOPED_TRACE(tabs->tabText(i).toStdString());
                // The search goes through all levels below the page. Controls hidden at this
                // moment are left out, so an option shown only under other settings is not
                // covered.
                for (QWidget* w : tabs->widget(i)->findChildren<QWidget*>()) {
                    if (!w->isVisible() || !is_control(w))
                        continue;
                    // Scroll as a user would: the control's top left corner to the view's.
                    const QPoint at = w->mapTo(scroll->widget(), QPoint(0, 0));
                    // setValue() clamps to the bar's range, so a control near the end does not
                    // reach the corner but still comes into view. With contents 1000 high in a
                    // view of 400 the range ends at 600: a control at y 900 is then shown at y
                    // 300.
                    scroll->horizontalScrollBar()->setValue(at.x());
                    scroll->verticalScrollBar()->setValue(at.y());
                    QApplication::processEvents();
                    // A control stretched wider than the view shows its start; the
                    // rest is a sideways scroll away.
                    const QRect view = rect_in(viewport, &window);
                    QRect seen = rect_in(w, &window);
                    if (seen.right() > view.right()) {
                        // A control running past the right edge is accepted only if there is a
                        // sideways range to scroll through. It is then judged by its start: in a
                        // view 400 wide, a field 600 wide with a size hint of 150 has to show its
                        // first 150 pixels. The minimum keeps a control narrower than its hint
                        // from being widened.
                        EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0) << describe(w).toStdString();
                        seen.setWidth(std::min(seen.width(), w->sizeHint().width()));
                    }
                    EXPECT_TRUE(view.contains(seen)) << describe(w).toStdString() << " cannot be brought into view";
                    // The same measure as in not_whole(), taken on the control's real size and not
                    // on the shortened `seen`.
                    const QSize needed = qobject_cast<QAbstractButton*>(w) ? w->sizeHint() : w->minimumSizeHint();
                    EXPECT_GE(w->width(), needed.width()) << describe(w).toStdString() << " squeezed";
                    EXPECT_GE(w->height(), needed.height()) << describe(w).toStdString() << " squeezed";
                }
            }
        }

        // The run box, the right panel and the status bar stand whole in the window.
        window.tab_control->setCurrentIndex(0);
        test::settle(2);
        QList<QWidget*> fixed{window.browse_source_button,
                              window.browse_dest_button,
                              window.browse_subtitle_button,
                              window.start_button,
                              window.pause_button,
                              window.soft_stop_button,
                              window.force_stop_button,
                              window.progress,
                              window.progress_percent_label,
                              window.total_progress,
                              window.total_progress_percent_label,
                              window.queue_tv,
                              window.max_retries_spin,
                              window.run_state_label};
        // Kept as a list of its own because it is used twice: with the other widgets for the check
        // that each is whole, and alone for the check that none overlap.
        const QList<QPushButton*> queue_buttons{window.add_files_button,    window.add_folder_button,
                                                window.remove_button,       window.move_up_button,
                                                window.move_down_button,    window.set_dest_button,
                                                window.retry_failed_button, window.start_queue_button,
                                                window.clear_queue_button,  window.sync_plan_button};
        for (QPushButton* b : queue_buttons)
            fixed << b;
        for (QWidget* w : fixed) {
            // Visibility is asked apart from the geometry, since a hidden widget still has a
            // position and size that not_whole() could accept.
            EXPECT_TRUE(w->isVisible()) << describe(w).toStdString();
            const QString problem = not_whole(w, &window, whole);
            EXPECT_TRUE(problem.isEmpty()) << describe(w).toStdString() << " " << problem.toStdString();
        }
        // Wrapped or not, no two of the queue's controls cover each other.
        QList<QWidget*> queue_controls(queue_buttons.begin(), queue_buttons.end());
        queue_controls << window.max_retries_spin;
        // Starting `b` after `a` tests each pair once and no control against itself; the 11
        // controls make 55 pairs. Neighbours that merely touch pass: one covering x 0 to 99 and
        // one starting at 100 share no pixel.
        for (qsizetype a = 0; a < queue_controls.size(); ++a)
            for (qsizetype b = a + 1; b < queue_controls.size(); ++b)
                EXPECT_FALSE(rect_in(queue_controls[a], &window).intersects(rect_in(queue_controls[b], &window)))
                    << describe(queue_controls[a]).toStdString() << " covers "
                    << describe(queue_controls[b]).toStdString();
    }
}

// Long names and paths at 1366 pixels: every column shows without a sideways
// scroll bar, cells show their whole text as a tooltip, and columns can be
// hidden and shown again from the headings' menu.
TEST(SmallScreen, TheQueueReadsWithoutScrollingSideways)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    window.show();
    window.resize(1366, 768);
    AppContext& ctx = app.context();
    const QString deep = "/srv/media/incoming/2024/holidays/the-long-summer-trip/camera-a/day-three/evening";
    for (int i = 0; i < 4; ++i) {
        auto item =
            app.queue().add_file(QStringLiteral("%1/a-rather-long-file-name-from-the-camera-%2.mp4").arg(deep).arg(i),
                                 "/srv/media/converted/2024/holidays/the-long-summer-trip");
        // The output path is set by hand, as nothing is encoded here, so that the output column
        // has a long text competing for room too.
        app.queue().update(item, [&](QueueItem& it) {
            it.output_path = it.dest_folder + QStringLiteral("/a-rather-long-file-name-from-the-camera-%1.mkv").arg(i);
        });
    }
    // The view is refreshed and left to settle before anything is measured; the widths read below
    // belong to the filled table.
    ctx.view().refresh_queue();
    test::settle(10);

    QTreeView* tv = window.queue_tv;
    QHeaderView* header = tv->header();
    // The viewport's width is the room really left for columns, without the frame and a vertical
    // scroll bar.
    const int room = tv->viewport()->width();
    for (int c = 0; c < QueueTableModel::ColumnCount; ++c) {
        SCOPED_TRACE(c);
        // A column's right end is its left edge plus its width: one at 900 that is 150 wide needs
        // 1050 pixels of room. The next check keeps the columns from fitting by cutting their
        // headings.
        EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), room);
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << "heading cut";
    }
    EXPECT_EQ(tv->horizontalScrollBar()->maximum(), 0);
    const QModelIndex cell = tv->model()->index(0, QueueTableModel::FolderColumn);
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), deep);

    // Hiding a column from the headings' menu gives its room to the others; it
    // stays hidden when the list is rebuilt.
    const int file_width = header->sectionSize(QueueTableModel::FileColumn);
    QMenu* menu = window.queue_columns->make_menu(&window);
    const QList<QAction*> entries = menu->actions();
    // The entries are indexed by column number from here on, so there has to be one for each
    // column; a shorter list must end the test before it is read out of range.
    ASSERT_EQ(entries.size(), QueueTableModel::ColumnCount);
    EXPECT_FALSE(entries[QueueTableModel::FileColumn]->isEnabled());
    entries[QueueTableModel::FolderColumn]->trigger();
    test::settle(5);
    EXPECT_TRUE(header->isSectionHidden(QueueTableModel::FolderColumn));
    // The comparison is strict: the "File" column has to gain at least a pixel of what the hidden
    // column gave up.
    EXPECT_GT(header->sectionSize(QueueTableModel::FileColumn), file_width);
    ctx.view().refresh_queue();
    test::settle(5);
    EXPECT_TRUE(header->isSectionHidden(QueueTableModel::FolderColumn));
    delete menu;
    // A new menu is made so that its tick has to come from the column's present state and not from
    // the click on the first menu.
    menu = window.queue_columns->make_menu(&window);
    EXPECT_FALSE(menu->actions()[QueueTableModel::FolderColumn]->isChecked());
    menu->actions()[QueueTableModel::FolderColumn]->trigger();
    test::settle(5);
    EXPECT_FALSE(header->isSectionHidden(QueueTableModel::FolderColumn));
    delete menu;
}

// Long names stay readable on a laptop: empty columns give their room to
// "File", long texts lose their middle, and the tooltip holds the whole path.
TEST(SmallScreen, LongFileNamesShowThirtyCharactersAtLaptopSize)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    window.show();
    window.resize(1280, 720);
    const QString folder = "/home/user/Videos/recordings/2026";
    const QString name = "a-recording-whose-name-runs-on-and-on-as-phones-and-cameras-make-them-"
                         "2026-05-14-18-22-07-front-camera-4k-hdr.mp4";
    // No destination is given and no output path is set, which leaves those two columns empty. The
    // number in front keeps the eleven names distinct and gives row 0 the "0-" that its tooltip is
    // checked for.
    for (int i = 0; i < 11; ++i)
        app.queue().add_file(QStringLiteral("%1/%2-%3").arg(folder).arg(i).arg(name), {});
    app.context().view().refresh_queue();
    test::settle(10);

    QTreeView* tv = window.queue_tv;
    QHeaderView* header = tv->header();
    const int char_width = tv->fontMetrics().averageCharWidth();
    // Thirty characters are measured in the font's average width, so the demand grows with the
    // font: at 7 pixels a character the column needs 210.
    EXPECT_GE(header->sectionSize(QueueTableModel::FileColumn), 30 * char_width)
        << header->sectionSize(QueueTableModel::FileColumn) / char_width << " characters; viewport "
        << tv->viewport()->width() << ", columns " << header->sectionSize(1) << " " << header->sectionSize(2) << " "
        << header->sectionSize(3) << " " << header->sectionSize(4) << " " << header->sectionSize(5);
    // An empty column may keep the width of its heading plus one character; anything above that is
    // room "File" should have had.
    for (const int empty : {QueueTableModel::DestColumn, QueueTableModel::OutputColumn})
        EXPECT_LE(header->sectionSize(empty), header->sectionSizeHint(empty) + char_width) << "empty column " << empty;
    EXPECT_EQ(tv->textElideMode(), Qt::ElideMiddle);
    const QModelIndex file = tv->model()->index(0, QueueTableModel::FileColumn);
    EXPECT_EQ(file.data(Qt::ToolTipRole).toString(), folder + "/0-" + name);
    // The empty destination says where the output goes all the same.
    EXPECT_EQ(file.siblingAtColumn(QueueTableModel::DestColumn).data(Qt::ToolTipRole).toString(),
              "No destination folder: the output goes beside its source");
}

// The lower tabs stay where they are whichever upper tab is shown.
TEST(SmallScreen, TheLowerTabsDoNotMoveWithTheUpperOnes)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    window.show();
    window.resize(1280, 720);
    test::settle();
    // Measured in window coordinates on each call, so both a change in the upper tabs' height and
    // a scroll of the area around them would show as a move.
    const auto lower_top = [&] { return window.option_tabs->mapTo(&window, QPoint(0, 0)).y(); };
    const int first = lower_top();
    for (int i = 0; i < window.codec_tabs->count(); ++i) {
        window.codec_tabs->setCurrentIndex(i);
        test::settle(2);
        EXPECT_EQ(lower_top(), first) << window.codec_tabs->tabText(i).toStdString();
    }
}

// Picking a lower tab brings its whole page into view: the Cleanup tab's
// button is reached by a click on the tab, not by scrolling.
TEST(SmallScreen, PickingATabBringsItsPageIntoView)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    window.show();
    window.resize(1280, 720);
    test::settle();
    QScrollArea* scroll = window.options_scroll();
    // Without a scroll range the button would be in view whatever the click did, and the test
    // would prove nothing. Starting from the top then leaves the scrolling to the click.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the options fit without scrolling at all";
    scroll->verticalScrollBar()->setValue(0);
    QTabBar* bar = window.option_tabs->tabBar();
    const int cleanup = bar->count() - 1;
    // The tab is taken by position, as the last one, so its title is checked before the click.
    ASSERT_EQ(window.option_tabs->tabText(cleanup), "Cleanup");
    // A real click is sent, not setCurrentIndex(), because the click is what has to bring the page
    // into view. tabRect() is in the bar's own coordinates, as mouseClick() expects.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(cleanup).center());
    test::settle();
    QWidget* button = window.findChild<QPushButton*>("run_cleanup_button");
    // The button is looked up by object name, which gives null if none matches; the assertion
    // stops the test before the pointer is used.
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isVisible());
    EXPECT_TRUE(rect_in(scroll->viewport(), &window).contains(rect_in(button, &window)))
        << "\"Run Cleanup Now\" is outside the view after picking its tab " << window.option_tabs->height() << " "
        << scroll->viewport()->height() << " " << scroll->verticalScrollBar()->value() << " "
        << window.option_tabs->mapTo(scroll->widget(), QPoint()).y() << " "
        << button->mapTo(scroll->widget(), QPoint()).y();
}
