#pragma once

#include <QObject>

#include <functional>

namespace korva {

class AppContext;
class Dialogs;
class EngineDownloadPanel;
class MainWindow;
class RunStarter;
struct OptionTabs;

// The window's own commands: the service pages and the update in the menu,
// the run panel's Start, Pause and stops, the folder and subtitle choosers
// with the labels that show them, and the AI engine download.
class WindowCommands : public QObject {
    Q_OBJECT
public:
    WindowCommands(AppContext& ctx, MainWindow* window, Dialogs& dialogs, RunStarter& starter, OptionTabs& tabs,
                   QObject* parent = nullptr);

    void browse_source();
    void browse_dest();
    // Told of a destination the user chose with Browse, after it is set.
    std::function<void(const QString&)> destination_chosen;
    void browse_subtitle_file();
    void open_service_page(const QString& path);
    void update_app();
    // The "Download / Update AI Engine…" command: starts the download beside the window.
    void download_ai_engine();
    EngineDownloadPanel* engine_download() const { return engine_download_; }

private:
    AppContext& ctx_;
    Dialogs& dialogs_;
    EngineDownloadPanel* engine_download_;
};

}  // namespace korva
