/*
 * Builds the main window's widget tree and sizes it to the screen. create_widgets() puts the
 * scrolling option tabs and the run box in the left column and the run controls, progress bars and
 * queue and log tabs in the right one, storing the controls in public members for other code to
 * fill and connect. It has to run first: hold_tab_heights(), fit_to_screen() and
 * bring_page_into_view() use the tab widgets or the scroll area it creates. Sizes are best taken
 * once the option pages have their content, since they come from the pages' size hints.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/setting_ranges.h"
#include "ui/flow_layout.h"
#include "ui/queue_columns.h"
#include "ui/wheel_guard.h"

namespace korva {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    resize(1400, 860);
    // Installed on the application, the filter sees the events of every widget, including those
    // created later. The window is its parent, so it goes when the window does.
    qApp->installEventFilter(new WheelGuard(this));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // An unset std::function must not be called, so it is tested first. ignore() tells Qt to leave
    // the window open; without it the close would go through despite the refusal.
    if (may_quit && !may_quit()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// The order matters: build_left_panel() has to run before the loop over the two tab widgets, which
// are null until then. The run box is added beside the scroll area, not inside it, so it stays in
// view while the options scroll.
void MainWindow::create_widgets(const MenuInfo& menu_info, QAbstractItemModel* queue_model)
{
    build_menu(menu_info);

    auto* frame = new QWidget(this);
    auto* columns = new QHBoxLayout(frame);
    columns->setContentsMargins(10, 10, 10, 10);
    columns->setSpacing(10);
    // On a small screen the option tabs scroll instead of pushing the window
    // (and the Start button below them) off it.
    auto* left = new QWidget;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(10);
    QWidget* options = build_left_panel();
    options_scroll_ = new QScrollArea;
    // Lets the options grow with the viewport. Without it they would keep their own size and leave
    // the rest of a large window empty.
    options_scroll_->setWidgetResizable(true);
    options_scroll_->setFrameShape(QFrame::NoFrame);
    options_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    options_scroll_->setWidget(options);
    // A tab the user picks brings its page into view, so the controls at its
    // foot are not wheel notches away.
    for (QTabWidget* tabs : {codec_tabs, option_tabs}) {
        // tabBarClicked is emitted before the tab widget switches pages, so the scrolling waits
        // for the next turn of the event loop, when currentWidget() is the picked page. The signal
        // comes from clicks alone; a page changed from code does not scroll the options.
        connect(tabs, &QTabWidget::tabBarClicked, this,
                [this, tabs] { QTimer::singleShot(0, this, [this, tabs] { bring_page_into_view(tabs); }); });
    }
    left_layout->addWidget(options_scroll_, 1);
    left_layout->addWidget(build_sources_box());
    columns->addWidget(left, 1);
    columns->addWidget(build_right_panel(queue_model), 1);
    setCentralWidget(frame);
    build_status_bar();
}

void MainWindow::build_status_bar()
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(true);
    run_state_label = new QLabel(QStringLiteral("Idle"));
    run_state_label->setObjectName(QStringLiteral("run_state_label"));
    // A long file name is cut here, not a reason for a wider window.
    run_state_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The Ignored policy drops the text's width from the layout, so this minimum is what keeps the
    // label from being squeezed to nothing.
    run_state_label->setMinimumWidth(120);
    bar->addWidget(run_state_label, 1);
    speed_label = new QLabel;
    time_left_label = new QLabel;
    elapsed_label = new QLabel;
    watching_label = new QLabel;
    watching_label->setObjectName(QStringLiteral("watching_label"));
    // Hidden explicitly, so that showing the window does not reveal it; it appears when other code
    // shows it.
    watching_label->hide();
    for (QLabel* label : {watching_label, speed_label, time_left_label, elapsed_label})
        bar->addPermanentWidget(label);
}

// Works in three steps: fix the width of the options column, add the height the options lack, then
// cut the result to the screen. It measures live widgets, so it needs create_widgets() before it,
// and a style or font set afterwards makes its numbers stale.
void MainWindow::fit_to_screen()
{
    // Tall enough for every option when the screen has the room; on a small
    // screen the option tabs scroll instead.
    QWidget* options = options_scroll_->widget();
    // Room for the widest option tab when the screen allows, within a bound
    // that keeps the window narrow enough for a laptop; below that the tabs
    // scroll sideways.
    constexpr int kMaxOptionsWidth = 700;
    // Includes the vertical scroll bar, so that its appearing does not take width from the tabs
    // and bring up a horizontal one. Options 640 wide with a 16 pixel bar need 656, which is used
    // as it is; a need of 760 is held to 700.
    const int needed = options->minimumSizeHint().width() + options_scroll_->verticalScrollBar()->sizeHint().width() +
                       2 * options_scroll_->frameWidth();
    options_scroll_->setMinimumWidth(std::min(needed, kMaxOptionsWidth));
    // Applies the new minimum width at once. Otherwise the size hint and the viewport height read
    // below could still belong to the old layout.
    if (QLayout* root = centralWidget()->layout())
        root->activate();
    QSize wanted = size().expandedTo(minimumSizeHint()).expandedTo(QSize(1400, 860));
    // What the options want beyond what the viewport shows now. Options 900 high in a viewport of
    // 700 add 200, so a wanted height of 860 becomes 1060 before the screen limit.
    const int extra_height = options->sizeHint().height() - options_scroll_->viewport()->height();
    if (extra_height > 0)
        wanted.rheight() += extra_height;
    const QScreen* screen = this->screen();
    if (!screen) {
        resize(wanted);
        return;
    }
    // The frame (title bar and borders) must fit too, or the title bar or the
    // status bar, the only display of speed and time left, is off the screen.
    const QRect available = screen->availableGeometry();
    const QMargins frame = frame_margins();
    // resize() takes the size without the frame, so the frame comes off the screen's area first.
    // With 1366×728 available and margins of 4, 34, 4 and 4 (left, top, right, bottom), the window
    // gets at most 1358×690.
    wanted = wanted.boundedTo(available.size().shrunkBy(frame));
    resize(wanted);
    // pos() includes the frame, so the outer rectangle starts there and spans the new size plus
    // the margins. A window that already fits stays where it is.
    const QRect outer(pos(), wanted.grownBy(frame));
    if (!available.contains(outer))
        move(available.topLeft());  // a top-level window's position is its frame's
}

// Positions are in the coordinates of the scrolled content, where the scroll bar's value is the y
// at the top of the view. With a view of 500 at value 0, a page from 300 to 700 fits and moves the
// value to 200, just enough to show its foot. One from 300 to 900 is too tall, so its tab bar goes
// to the top at 300. A page already in full view moves nothing.
void MainWindow::bring_page_into_view(QTabWidget* tabs)
{
    QWidget* page = tabs->currentWidget();
    QWidget* content = options_scroll_->widget();
    if (!page || !content)
        return;
    // From the tab bar down to the page's last widget; a page held taller than
    // what it shows does not count its empty foot.
    const int top = tabs->mapTo(content, QPoint(0, 0)).y();
    const QRect used = page->childrenRect();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the edge below it. A
    // page without visible children counts with its full height.
    const int bottom = page->mapTo(content, QPoint(0, used.isEmpty() ? page->height() : used.bottom() + 1)).y();
    QScrollBar* bar = options_scroll_->verticalScrollBar();
    const int view = options_scroll_->viewport()->height();
    int value = bar->value();
    if (bottom - top > view || top < value)
        value = top;
    else if (bottom > value + view)
        value = bottom - view;
    // The scroll bar clamps the value to its range, so a page near the end of the content cannot
    // scroll past it.
    bar->setValue(value);
}

// The minimum is a fixed number measured at the time of the call. Content added to a page later is
// not counted until this runs again.
void MainWindow::hold_tab_heights()
{
    for (QTabWidget* tabs : {codec_tabs, option_tabs}) {
        const int current = tabs->currentWidget() ? tabs->currentWidget()->minimumSizeHint().height() : 0;
        const int around = tabs->minimumSizeHint().height() - current;  // the tab bar and the frame
        int tallest = 0;
        for (int i = 0; i < tabs->count(); ++i)
            tallest = std::max(tallest, tabs->widget(i)->minimumSizeHint().height());
        tabs->setMinimumHeight(around + tallest);
    }
}

// Each margin is the gap between the window's outer and inner rectangles. An outer corner at (100,
// 50) and an inner one at (104, 84) give 4 on the left and 34 at the top.
QMargins MainWindow::frame_margins() const
{
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins told(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    const QString platform = QGuiApplication::platformName();
    // On the offscreen and minimal platforms no window manager draws a frame, so zero margins are
    // the true answer there. Elsewhere all zeros are taken to mean that the frame is not known
    // yet.
    if (!told.isNull() || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return told;
    // The window manager has not told yet: a title bar of the style's height and thin borders.
    const int border = 4;
    return {border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border};
}

void MainWindow::build_menu(const MenuInfo& info)
{
    QMenu* menu = menuBar()->addMenu(tr("Menu"));
    menu->setTearOffEnabled(false);

    themes_menu = menu->addMenu(tr("Themes"));
    // The actions are kept in the order of theme_names, so an action's index in theme_actions is
    // also its theme's index in that list.
    for (const QString& name : info.theme_names)
        theme_actions << themes_menu->addAction(name);
    themes_menu->addSeparator();
    edit_theme_action = themes_menu->addAction(QStringLiteral("Edit Custom Theme..."));

    menu->addSeparator();
    help_action = menu->addAction(QStringLiteral("Help"));
    menu->addSeparator();
    about_action = menu->addAction(QStringLiteral("About"));
    menu->addSeparator();
    donate_action = menu->addAction(QStringLiteral("Donate ❤️"));
    menu->addSeparator();
    update_action =
        menu->addAction(info.offline ? QStringLiteral("Update App (offline)") : QStringLiteral("Update App"));
    menu->addSeparator();
    // This entry and the next are plain text in the menu: they are disabled so they cannot be
    // chosen. Their wording is set here once, so a version learned later needs a setText() on the
    // stored action.
    current_version_action = menu->addAction(QStringLiteral("Current Version %1").arg(info.version));
    current_version_action->setEnabled(false);
    available_version_action = menu->addAction(QStringLiteral("Available Version %1").arg(info.latest_version));
    available_version_action->setEnabled(false);
    menu->addSeparator();
    exit_action = menu->addAction(QStringLiteral("Exit"));
}

// The title doubles as the page's object name, so rewording a tab also changes the name by which a
// style sheet or findChild() can reach its page. The page comes back without a layout.
static QWidget* add_page(QTabWidget* tabs, const QString& title)
{
    auto* page = new QWidget;
    page->setObjectName(title);
    tabs->addTab(page, title);
    return page;
}

// Creates both tab widgets and their empty pages. The panel has no parent until the scroll area
// takes it over in create_widgets(), which then owns everything below it.
QWidget* MainWindow::build_left_panel()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    codec_tabs = new QTabWidget;
    video_page = add_page(codec_tabs, QStringLiteral("Video"));
    upscaling_page = add_page(codec_tabs, QStringLiteral("Upscaling"));
    audio_page = add_page(codec_tabs, QStringLiteral("Audio"));
    subtitles_page = add_page(codec_tabs, QStringLiteral("Subtitles"));
    clip_page = add_page(codec_tabs, QStringLiteral("Clip / Trim"));
    codec_tabs->setCurrentIndex(0);
    layout->addWidget(codec_tabs, 1);

    // The option tabs sit a little in from the sides of their frame.
    auto* options_frame = new QWidget;
    auto* options_layout = new QVBoxLayout(options_frame);
    options_layout->setContentsMargins(10, 5, 10, 5);
    option_tabs = new QTabWidget;
    delay_page = add_page(option_tabs, QStringLiteral("Delay"));
    append_page = add_page(option_tabs, QStringLiteral("Append Options"));
    skip_rules_page = add_page(option_tabs, QStringLiteral("Skip Rules"));
    cleanup_page = add_page(option_tabs, QStringLiteral("Cleanup"));
    options_layout->addWidget(option_tabs);
    layout->addWidget(options_frame, 1);

    return panel;
}

QWidget* MainWindow::build_sources_box()
{
    auto* box = new QGroupBox(tr("Run"));
    auto* grid = new QGridLayout(box);
    // The label and button parameters are references to the member pointers, so each call both
    // creates a row's widgets and stores them in the members passed in.
    auto add_row = [grid](int row, const QString& caption, QLabel*& path_label, QPushButton*& button,
                          const QString& button_text) {
        grid->addWidget(new QLabel(caption), row, 0);
        path_label = new QLabel;
        path_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path_label->setMinimumWidth(120);
        // A long path is clipped at the label's edge instead of widening the window. The stretch
        // given to column 1 below hands these labels the spare width.
        path_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(path_label, row, 1);
        button = new QPushButton(button_text);
        grid->addWidget(button, row, 2);
    };
    add_row(0, tr("Source folder:"), source_path_label, browse_source_button, tr("Browse…"));
    add_row(1, tr("Destination folder:"), dest_path_label, browse_dest_button, tr("Browse…"));
    add_row(2, tr("Subtitle file:"), subtitle_path_label, browse_subtitle_button, tr("Browse…"));
    grid->setColumnStretch(1, 1);
    watch_folder_check = new QCheckBox(tr("Watch this folder"));
    watch_folder_check->setToolTip(
        tr("While on, videos that appear in the source folder are added to the queue and encoded once they have "
           "settled"));
    grid->addWidget(watch_folder_check, 3, 0, 1, 3);

    start_button = new QPushButton(tr("▶ Start"));
    start_button->setMinimumHeight(34);
    // font() returns a copy, so the bold version has to be set back on the button.
    QFont bold = start_button->font();
    bold.setBold(true);
    start_button->setFont(bold);
    grid->addWidget(start_button, 4, 0, 1, 3);
    return box;
}

QWidget* MainWindow::build_right_panel(QAbstractItemModel* queue_model)
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    controls->addStretch(1);
    pause_button = new QPushButton(QStringLiteral("Pause/Resume"));
    // Pressed in while the run is paused (the status bar keeps it so): it shows which it will do.
    pause_button->setCheckable(true);
    soft_stop_button = new QPushButton(QStringLiteral("Soft Stop"));
    force_stop_button = new QPushButton(QStringLiteral("Force Stop"));
    for (QPushButton* b : {pause_button, soft_stop_button, force_stop_button})
        controls->addWidget(b);
    controls->addStretch(1);
    layout->addSpacing(5);
    layout->addLayout(controls);
    layout->addSpacing(50);

    current_file_label = new QLabel(QStringLiteral("No file encoding yet."));
    current_file_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    current_file_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(current_file_label);

    // Fills a pair of member pointers through references and returns the row for the caller to
    // place. The bar's own text is off and nothing links it to the label, so whoever sets a value
    // must update both.
    auto make_bar_row = [](QProgressBar*& bar, QLabel*& label) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        bar = new QProgressBar;
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setMinimumWidth(300);
        label = new QLabel(QStringLiteral("0%"));
        label->setMinimumWidth(50);
        row->addWidget(bar, 1);
        row->addWidget(label);
        return row;
    };
    layout->addLayout(make_bar_row(progress, progress_percent_label));
    layout->addSpacing(5);
    layout->addWidget(new QLabel(QStringLiteral("Total Progress")));
    layout->addLayout(make_bar_row(total_progress, total_progress_percent_label));

    tab_control = new QTabWidget;
    tab_control->addTab(build_queue_tab(queue_model), QStringLiteral("Queue"));
    // An empty initial line leaves the pane blank; the history and progress panes below start with
    // a hint instead.
    status_tab = make_text_pane({});
    debug_tab = make_text_pane({});
    // Every ffmpeg line lands here; keep the newest lines only.
    debug_tab->setMaximumBlockCount(100000);
    history_tab = make_text_pane(QStringLiteral("📋 History will show once the first conversion has started."));
    stats_tab = make_text_pane(QStringLiteral("📋 Progress will appear here once the first video has been converted."));
    tab_control->addTab(status_tab, QStringLiteral("Status Log"));
    tab_control->addTab(debug_tab, QStringLiteral("Debug Log"));
    tab_control->addTab(history_tab, QStringLiteral("History"));
    tab_control->addTab(stats_tab, QStringLiteral("Progress"));
    tab_control->setCurrentIndex(0);

    auto* tabs_frame = new QVBoxLayout;
    tabs_frame->setContentsMargins(10, 10, 10, 10);
    tabs_frame->addWidget(tab_control);
    layout->addLayout(tabs_frame, 1);
    return panel;
}

QPlainTextEdit* MainWindow::make_text_pane(const QString& initial_line)
{
    auto* pane = new QPlainTextEdit;
    pane->setWordWrapMode(QTextOption::WordWrap);
    // An always visible scroll bar keeps the text width constant, so lines do not wrap anew once
    // the text outgrows the pane.
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (!initial_line.isEmpty())
        pane->setPlainText(initial_line + QLatin1Char('\n'));
    return pane;
}

QWidget* MainWindow::build_queue_tab(QAbstractItemModel* queue_model)
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);

    queue_tv = new QTreeView;
    // Lets the view measure one row and use that height for all, which keeps long queues quick. It
    // holds only while every row has the same height, so a delegate or model must not make single
    // rows taller.
    queue_tv->setUniformRowHeights(true);
    queue_tv->setRootIsDecorated(false);
    queue_tv->setItemsExpandable(false);
    queue_tv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    queue_tv->setSelectionBehavior(QAbstractItemView::SelectRows);
    queue_tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    queue_tv->setModel(queue_model);
    queue_tv->header()->setStretchLastSection(false);
    // Built after setModel(), because the header has no columns before the view has a model.
    queue_columns = new QueueColumns(queue_tv);
    // Room for ten lines of text plus the header: a font height of 16 and a header of 24 give 184.
    // Row padding is not counted, so somewhat fewer than ten rows may show.
    queue_tv->setMinimumHeight(queue_tv->fontMetrics().height() * 10 + queue_tv->header()->sizeHint().height());
    layout->addWidget(queue_tv, 1);

    auto button = [](const QString& text) { return new QPushButton(text); };
    add_files_button = button(QStringLiteral("Add Files…"));
    add_folder_button = button(QStringLiteral("Add Folder…"));
    remove_button = button(QStringLiteral("Remove"));
    move_up_button = button(QStringLiteral("Move Up"));
    move_down_button = button(QStringLiteral("Move Down"));
    set_dest_button = button(QStringLiteral("Set Dest…"));
    retry_failed_button = button(QStringLiteral("Retry Failed"));
    start_queue_button = button(QStringLiteral("Start Queue"));
    clear_queue_button = button(QStringLiteral("Clear Queue"));
    sync_plan_button = button(QStringLiteral("Sync Plan from UI"));

    // Two rows of controls, each wrapping onto a further line when the pane is narrow.
    auto* first_row = new FlowLayout;
    for (QPushButton* b : {add_files_button, add_folder_button, remove_button, move_up_button, move_down_button})
        first_row->add_widget(b);
    // A number with its label in front, as one piece the row keeps together.
    const auto labelled_spin = [&first_row](const QString& label, const NumberRange& range) {
        auto* piece = new QWidget;
        auto* piece_layout = new QHBoxLayout(piece);
        piece_layout->setContentsMargins(0, 0, 0, 0);
        piece_layout->addWidget(new QLabel(label));
        auto* spin = new QSpinBox;
        spin->setRange(range.whole_min(), range.whole_max());
        // Wide enough for three digits, with 40 pixels for the arrows and frame. Digits 7 pixels
        // wide give 21 + 40 = 61.
        spin->setMaximumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 40);
        piece_layout->addWidget(spin);
        first_row->add_widget(piece, true);
        return spin;
    };
    max_retries_spin = labelled_spin(QStringLiteral("Max retries:"), kMaxRetriesRange);
    parallel_jobs_spin = labelled_spin(QStringLiteral("Simultaneous encodes:"), kParallelJobsRange);
    parallel_jobs_spin->setToolTip(QStringLiteral("How many files a run encodes at once"));
    // Added after the two number boxes, so it comes last in the group at the right end of the row.
    first_row->add_widget(set_dest_button, true);

    auto* second_row = new FlowLayout;
    for (QPushButton* b : {retry_failed_button, start_queue_button, clear_queue_button, sync_plan_button})
        second_row->add_widget(b);
    layout->addLayout(first_row);
    layout->addLayout(second_row);
    return tab;
}

}  // namespace korva
