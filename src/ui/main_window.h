#pragma once

#include <QList>
#include <QMainWindow>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QTreeView;
class QAbstractItemModel;

namespace korva {

class QueueColumns;

// What the menu shows; read once when the window is built.
struct MenuInfo {
    QString version;
    QString latest_version;
    bool offline = false;
    QStringList theme_names;
};

// The main window's widgets, laid out and named; it knows no behaviour.
// The composition root connects the controls to their operations.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Builds every element; call once.
    void create_widgets(const MenuInfo& menu_info, QAbstractItemModel* queue_model);
    // Sizes the window to show every option when the screen allows (after
    // styling), its frame included within the screen's available area.
    void fit_to_screen();
    // Once the option pages are filled: each tab widget takes the height of its
    // tallest page, so the lower tabs stay put whichever upper tab is shown.
    void hold_tab_heights();
    // The frame the window manager draws around the window, or an estimate until it has told.
    QMargins frame_margins() const;
    // The scroll area around the option tabs.
    QScrollArea* options_scroll() const { return options_scroll_; }

    // Asked before the window closes or the program exits: false keeps it open
    // (a run in progress that the user chose not to stop). Unset, it may always close.
    std::function<bool()> may_quit;

    // Menu
    QMenu* themes_menu = nullptr;
    QList<QAction*> theme_actions;
    QAction* edit_theme_action = nullptr;
    QAction* help_action = nullptr;
    QAction* about_action = nullptr;
    QAction* donate_action = nullptr;
    QAction* update_action = nullptr;
    QAction* current_version_action = nullptr;
    QAction* available_version_action = nullptr;
    QAction* exit_action = nullptr;

    // Left panel: option pages, filled by their own builders.
    QTabWidget* codec_tabs = nullptr;
    QWidget* video_page = nullptr;
    QWidget* upscaling_page = nullptr;
    QWidget* audio_page = nullptr;
    QWidget* subtitles_page = nullptr;
    QWidget* clip_page = nullptr;
    QTabWidget* option_tabs = nullptr;
    QWidget* delay_page = nullptr;
    QWidget* append_page = nullptr;
    QWidget* skip_rules_page = nullptr;
    QWidget* cleanup_page = nullptr;

    // Run sources and start
    QLabel* source_path_label = nullptr;
    QPushButton* browse_source_button = nullptr;
    QLabel* dest_path_label = nullptr;
    QPushButton* browse_dest_button = nullptr;
    QLabel* subtitle_path_label = nullptr;
    QPushButton* browse_subtitle_button = nullptr;
    QPushButton* start_button = nullptr;

    // Right panel
    QPushButton* pause_button = nullptr;
    QPushButton* soft_stop_button = nullptr;
    QPushButton* force_stop_button = nullptr;
    QLabel* current_file_label = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* progress_percent_label = nullptr;
    QProgressBar* total_progress = nullptr;
    QLabel* total_progress_percent_label = nullptr;
    QTabWidget* tab_control = nullptr;
    QTreeView* queue_tv = nullptr;
    QPlainTextEdit* status_tab = nullptr;
    QPlainTextEdit* debug_tab = nullptr;
    QPlainTextEdit* history_tab = nullptr;
    QPlainTextEdit* stats_tab = nullptr;

    // Queue tab controls
    QPushButton* add_files_button = nullptr;
    QPushButton* add_folder_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* move_up_button = nullptr;
    QPushButton* move_down_button = nullptr;
    QSpinBox* max_retries_spin = nullptr;
    QSpinBox* parallel_jobs_spin = nullptr;
    QCheckBox* watch_folder_check = nullptr;
    QLabel* watching_label = nullptr;  // the status bar's "👀 Watching …"
    QPushButton* set_dest_button = nullptr;
    QPushButton* retry_failed_button = nullptr;
    QPushButton* start_queue_button = nullptr;
    QPushButton* clear_queue_button = nullptr;
    QPushButton* sync_plan_button = nullptr;
    QueueColumns* queue_columns = nullptr;

    // Status bar: where the run stands, how fast it goes, how long it has left and has taken.
    QLabel* run_state_label = nullptr;
    QLabel* speed_label = nullptr;
    QLabel* time_left_label = nullptr;
    QLabel* elapsed_label = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QScrollArea* options_scroll_ = nullptr;

    void build_menu(const MenuInfo& info);
    QWidget* build_left_panel();
    QWidget* build_sources_box();
    QWidget* build_right_panel(QAbstractItemModel* queue_model);
    QWidget* build_queue_tab(QAbstractItemModel* queue_model);
    QPlainTextEdit* make_text_pane(const QString& initial_line);
    void build_status_bar();
    // Scrolls the options so the picked page of `tabs` shows whole, when it can.
    void bring_page_into_view(QTabWidget* tabs);
};

}  // namespace korva
