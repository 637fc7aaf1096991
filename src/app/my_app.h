#pragma once

#include "app/app_context.h"
#include "app/dialogs.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace korva {

class CleanupTool;
class ClipTab;
class MainWindow;
class PresetTraces;
class QtRunView;
class QueueTableModel;
class QueueRowColors;
class QueueTab;
class RunStarter;
class RunStatusBar;
class ThemeBook;
class ThemeEditor;
struct OptionTabs;

// The one start-up failure that ends the program.
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Composition root: builds the program in its fixed order and connects the
// window's controls to the core operations.
class MyApp : public QObject {
    Q_OBJECT
public:
    // Throws StartupError when ffprobe is missing or not executable.
    // `dialogs` replaces the real dialogs (tests answer them without a human).
    explicit MyApp(MainWindow* root, const QString& base_dir = {}, std::unique_ptr<Dialogs> dialogs = nullptr);
    ~MyApp() override;

    AppContext& context() { return *ctx_; }
    MainWindow* root() const { return root_; }
    QtRunView* view() const { return view_; }
    QueueTableModel* queue_model() const { return queue_model_.get(); }
    Dialogs* dialogs() const { return dialogs_.get(); }
    RunStarter& starter() { return *starter_; }
    QueueTab& queue_tab() { return *queue_tab_; }
    // The option tabs' controls and the clip tab, built with the window.
    OptionTabs& option_tabs() const { return *option_tabs_; }
    ClipTab* clip_tab() const { return clip_tab_.get(); }
    PresetTraces& preset_traces() const { return *preset_traces_; }
    ThemeBook& themes() const { return *themes_; }
    // The open theme editor, if any.
    ThemeEditor* theme_editor() const;
    CleanupTool& cleanup_tool() const { return *cleanup_tool_; }

    // Ends every child the program is still running and waits for it.
    void shut_down();

    void browse_source();
    void browse_dest();
    void browse_subtitle_file();
    void open_service_page(const QString& path);
    void on_update_app();
    // The "Download / Update AI Engine…" command; runs on the window thread.
    void download_ai_engine();

    // Makes `name` (when given) the current theme and colours the whole program with it.
    void apply_theme(const QString& name = {});
    void edit_custom_theme();
    void run_manual_cleanup();

private:
    void set_window_icon();
    void create_widgets();
    void connect_controls();

    MainWindow* root_;
    std::unique_ptr<AppContext> ctx_;
    std::unique_ptr<RunStarter> starter_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<QueueTableModel> queue_model_;
    std::unique_ptr<QueueTab> queue_tab_;
    QueueRowColors* row_colors_ = nullptr;
    RunStatusBar* status_bar_ = nullptr;
    QtRunView* view_ = nullptr;
    std::unique_ptr<OptionTabs> option_tabs_;
    std::unique_ptr<ClipTab> clip_tab_;  // before ctx_ goes: its probe threads read the context
    std::unique_ptr<PresetTraces> preset_traces_;
    std::unique_ptr<ThemeBook> themes_;
    QPointer<ThemeEditor> theme_editor_;
    std::unique_ptr<CleanupTool> cleanup_tool_;
    QPixmap icon_;
};

}  // namespace korva
