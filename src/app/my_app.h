#pragma once

#include "app/app_context.h"

#include <QObject>
#include <QPixmap>

#include <memory>
#include <stdexcept>

namespace korva {

class MainWindow;
class QtDialogs;
class QtRunView;
class QueueTableModel;
class QueueRowColors;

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
    explicit MyApp(MainWindow* root, const QString& base_dir = {});
    ~MyApp() override;

    AppContext& context() { return *ctx_; }
    MainWindow* root() const { return root_; }
    QtRunView* view() const { return view_; }
    QueueTableModel* queue_model() const { return queue_model_.get(); }
    QtDialogs* dialogs() const { return dialogs_.get(); }

    // Ends every child the program is still running and waits for it.
    void shut_down();

    void browse_source();
    void browse_dest();
    void browse_subtitle_file();
    void open_service_page(const QString& path);
    void on_update_app();
    // The "Download / Update AI Engine…" command; runs on the window thread.
    void download_ai_engine();

private:
    void set_window_icon();
    void create_widgets();
    void connect_controls();

    MainWindow* root_;
    std::unique_ptr<AppContext> ctx_;
    std::unique_ptr<QtDialogs> dialogs_;
    std::unique_ptr<QueueTableModel> queue_model_;
    QueueRowColors* row_colors_ = nullptr;
    QtRunView* view_ = nullptr;
    QPixmap icon_;
};

}  // namespace korva
