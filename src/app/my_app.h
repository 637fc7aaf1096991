#pragma once

#include "core/app_context.h"
#include "core/dialogs.h"
#include "queue/queue_manager.h"

#include <QObject>
#include <QPixmap>

#include <memory>
#include <stdexcept>

namespace korva {

class CleanupTool;
class JournalKeeper;
class ClipTab;
class MainWindow;
class PresetTraces;
class QtRunView;
class QueueTableModel;
class QueueRowColors;
class QueueTab;
class RunStarter;
class RunStatusBar;
class ThemeControl;
class WatchSwitch;
class WindowCommands;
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
    QueueManager& queue() { return queue_; }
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
    ThemeControl& themes() const { return *themes_; }
    WindowCommands& commands() const { return *commands_; }
    CleanupTool& cleanup_tool() const { return *cleanup_tool_; }
    WatchSwitch& watch_switch() const { return *watch_switch_; }

    // Ends every child the program is still running and waits for it.
    void shut_down();

    // Keeps the queue in the journal at `path` from now on. Asks first whether
    // to restore unfinished work an earlier program left there; a journal that
    // cannot be read is set aside with a message. A journal another window
    // holds is left to it: this window's queue is then not kept, and it says so.
    void keep_queue_journal(const QString& path);
    JournalKeeper* journal() const { return journal_.get(); }

private:
    void set_window_icon();
    void create_widgets();

    MainWindow* root_;
    std::unique_ptr<AppContext> ctx_;
    QueueManager queue_;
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
    std::unique_ptr<ThemeControl> themes_;
    std::unique_ptr<WindowCommands> commands_;
    std::unique_ptr<CleanupTool> cleanup_tool_;
    std::unique_ptr<WatchSwitch> watch_switch_;
    std::unique_ptr<JournalKeeper> journal_;
    QPixmap icon_;
};

}  // namespace korva
