#include "app/my_app.h"

#include "app/paths.h"
#include "app/run_control.h"
#include "app/system_name.h"
#include "app/themes.h"
#include "media/child_process.h"
#include "presets/encoder_support.h"
#include "presets/preset_traces.h"
#include "queue/queue_table_model.h"
#include "queue/run_starter.h"
#include "ui/queue_tab.h"
#include "services/service_config.h"
#include "services/service_wait.h"
#include "services/updater.h"
#include "services/usage_ping.h"
#include "services/version_check.h"
#include "ui/bindings.h"
#include "ui/cleanup_tool.h"
#include "ui/clip_tab.h"
#include "ui/main_window.h"
#include "ui/option_tabs.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_run_view.h"
#include "ui/queue_row_colors.h"
#include "ui/run_status_bar.h"
#include "ui/theme_apply.h"
#include "ui/theme_editor.h"
#include "upscale/ai_engine_download.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>

#include <cstdio>

namespace korva {

static void print_line(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

MyApp::MyApp(MainWindow* root, const QString& base_dir, std::unique_ptr<Dialogs> dialogs)
    : root_(root), ctx_(std::make_unique<AppContext>(current_os_name())), dialogs_(std::move(dialogs))
{
    AppContext& ctx = *ctx_;
    // 1-2. Window title; online until the version check says otherwise.
    root_->setWindowTitle(WINDOW_TITLE);
    ctx.offline = false;

    // 3. Version check; may switch to offline mode (its debug line reaches the console only).
    // Start-up's requests to the service share one allowance of waiting time.
    ServiceWaitBudget service_wait;
    service_wait.start_request(VERSION_CHECK_TIMEOUT_SECONDS);
    ctx.latest_version = get_latest_version(ctx);
    service_wait.end_request();

    // 4. The tools beside the executable.
    locate_tools(ctx, base_dir.isEmpty() ? get_app_dir() : base_dir);
    ctx.tools.launch_path = launch_path();

    // 5. First group of settings: created with the context.
    // 6. Installed version.
    QString why;
    ctx.version = load_version(ctx.tools.base_dir, &why);
    if (!why.isEmpty())
        ctx.debug(QStringLiteral("Version file: %1; using \"Unknown\".").arg(why));

    // 7. Window icon; never stops start-up.
    set_window_icon();

    // 8-9. Remaining settings, flags and the empty queue: created with the context.
    starter_ = std::make_unique<RunStarter>(ctx);

    // 10. Nothing works without ffprobe.
    const QString problem = ffprobe_problem(ctx);
    if (!problem.isEmpty())
        throw StartupError(problem.toStdString());

    // 11. Counters.
    ctx.run.reset_counters();
    ctx.run.suppress_custom_detection = false;

    // 12. Theme table; its files live beside the program.
    themes_ = std::make_unique<ThemeBook>(ctx.tools.base_dir, ctx.logger);

    // 13. The theme, before any widget exists: the window is built in its colours.
    const QString saved_theme = themes_->load_saved_theme();
    themes_->load_custom_theme();
    apply_theme(saved_theme);

    // 14. Second usage ping, with the installed version; skipped while offline.
    ping_usage(APP_NAME, ctx.version, ctx.offline, service_wait.start_request(USAGE_PING_TIMEOUT_SECONDS));
    service_wait.end_request();

    // 15. The window.
    create_widgets();

    // 16. From here on, profile and hardware-target choices keep the encoder settings consistent.
    preset_traces_ = std::make_unique<PresetTraces>(ctx);
    preset_traces_->setup_traces();

    // 17. Its findings are the first lines of the two logs.
    check_encoder_support(ctx);
}

MyApp::~MyApp()
{
    shut_down();
    delete theme_editor_;  // it works on this object's theme table
    starter_->wait();
    queue_tab_.reset();
    ctx_->attach_view(nullptr);
}

void MyApp::set_window_icon()
{
    if (IS_WINDOWS) {
        const QString path = resource_path(QStringLiteral("icon.ico"));
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) {
            print_line(QStringLiteral("Could not set Windows icon: ") + reader.errorString());
            return;
        }
        icon_ = QPixmap::fromImage(image);
    } else {
        const QString path = QDir(ctx_->tools.base_dir).filePath(QStringLiteral("icon.png"));
        if (!QFileInfo::exists(path)) {
            print_line(QStringLiteral("icon.png not found for non-Windows icon."));
            return;
        }
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) {
            print_line(QStringLiteral("Could not set non-Windows icon: ") + reader.errorString());
            return;
        }
        icon_ = QPixmap::fromImage(image);
    }
    const QIcon icon(icon_);
    root_->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}

void MyApp::create_widgets()
{
    AppContext& ctx = *ctx_;
    if (!dialogs_)
        dialogs_ = std::make_unique<QtDialogs>(root_);
    queue_model_ = std::make_unique<QueueTableModel>();
    row_colors_ = new QueueRowColors(this);
    row_colors_->setSourceModel(queue_model_.get());

    MenuInfo info;
    info.version = ctx.version;
    info.latest_version = ctx.offline ? QStringLiteral("Unavailable (offline)") : ctx.latest_version;
    info.offline = ctx.offline;
    info.theme_names = themes_->names();
    // The queue rows carry their colours from the start, not only after a theme is picked.
    row_colors_->set_tag_colors(queue_tag_colors(themes_->colors()));
    root_->create_widgets(info, row_colors_);
    option_tabs_ = std::make_unique<OptionTabs>();
    build_option_tabs(*root_, ctx.settings, *option_tabs_);
    clip_tab_ = std::make_unique<ClipTab>(root_->clip_page, ctx, *dialogs_);

    view_ = new QtRunView(root_, dialogs_.get(), &ctx.queue, queue_model_.get());
    ctx.attach_view(view_);
    queue_tab_ = std::make_unique<QueueTab>(ctx, root_, queue_model_.get(), dialogs_.get(), starter_.get());
    status_bar_ = new RunStatusBar(ctx, root_, this);
    connect_controls();
}

void MyApp::connect_controls()
{
    AppContext& ctx = *ctx_;
    MainWindow* w = root_;

    connect(w->help_action, &QAction::triggered, this, [this] { open_service_page(QStringLiteral("help/")); });
    connect(w->about_action, &QAction::triggered, this, [this] { open_service_page(QStringLiteral("about/")); });
    connect(w->donate_action, &QAction::triggered, this, [this] { open_service_page(QStringLiteral("donate/")); });
    connect(w->update_action, &QAction::triggered, this, &MyApp::on_update_app);
    connect(w->exit_action, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    for (QAction* action : w->theme_actions)
        connect(action, &QAction::triggered, this, [this, name = action->text()] { apply_theme(name); });
    connect(w->edit_theme_action, &QAction::triggered, this, &MyApp::edit_custom_theme);
    cleanup_tool_ = std::make_unique<CleanupTool>(ctx, *dialogs_, option_tabs_->run_cleanup_button);

    connect(w->pause_button, &QPushButton::clicked, this, [&ctx] { toggle_pause(ctx); });
    connect(w->soft_stop_button, &QPushButton::clicked, this, [&ctx] { soft_stop(ctx); });
    connect(w->force_stop_button, &QPushButton::clicked, this, [&ctx] { force_stop(ctx); });

    connect(w->start_button, &QPushButton::clicked, this, [this] { starter_->start_encoding_thread(); });
    connect(option_tabs_->download_ai_engine_button, &QPushButton::clicked, this, &MyApp::download_ai_engine);
    connect(w->browse_source_button, &QPushButton::clicked, this, &MyApp::browse_source);
    connect(w->browse_dest_button, &QPushButton::clicked, this, &MyApp::browse_dest);
    connect(w->browse_subtitle_button, &QPushButton::clicked, this, &MyApp::browse_subtitle_file);
    bind_label(w->source_path_label, ctx.settings.source_folder);
    bind_label(w->dest_path_label, ctx.settings.dest_folder);
    bind_label(w->subtitle_path_label, ctx.settings.manual_subtitle_file);
    bind_spin_box(w->max_retries_spin, ctx.settings.max_retries);
}

void MyApp::browse_source()
{
    const QString folder = dialogs_->choose_folder({});
    if (!folder.isEmpty())
        ctx_->settings.source_folder.set(folder);
}

void MyApp::browse_dest()
{
    const QString folder = dialogs_->choose_folder({});
    if (!folder.isEmpty())
        ctx_->settings.dest_folder.set(folder);
}

void MyApp::browse_subtitle_file()
{
    const QString file = dialogs_->choose_file({}, QStringLiteral("Subtitle Files (*.srt *.ass *.ssa *.vtt)"));
    if (!file.isEmpty())
        ctx_->settings.manual_subtitle_file.set(file);
}

void MyApp::open_service_page(const QString& path)
{
    // Nothing to report when no browser can be started.
    QDesktopServices::openUrl(QUrl(service_url(path)));
}

void MyApp::on_update_app()
{
    if (ctx_->offline) {
        dialogs_->message(MessageKind::Info, QStringLiteral("Offline"),
                          QStringLiteral("Server is currently unavailable (502/503/504). Update is disabled in offline mode."));
        return;
    }
    run_updater(*ctx_);
}

void MyApp::download_ai_engine()
{
    korva::download_ai_engine(*ctx_);
}

void MyApp::apply_theme(const QString& name)
{
    themes_->select(name);
    apply_theme_styles(themes_->colors());
    if (row_colors_) {
        row_colors_->set_tag_colors(queue_tag_colors(themes_->colors()));
        queue_model_->restripe();
    }
}

ThemeEditor* MyApp::theme_editor() const
{
    return theme_editor_.data();
}

void MyApp::edit_custom_theme()
{
    if (theme_editor_) {
        theme_editor_->raise();
        theme_editor_->activateWindow();
        return;
    }
    theme_editor_ = new ThemeEditor(root_, *themes_, *dialogs_, [this] { apply_theme(CUSTOM_THEME); });
    theme_editor_->show();
    theme_editor_->activateWindow();
}

void MyApp::run_manual_cleanup()
{
    cleanup_tool_->run_manual_cleanup();
}

void MyApp::shut_down()
{
    ctx_->run.shutting_down = true;
    ctx_->run.force_stopping = true;
    if (view_)
        view_->shut_down();
    ChildProcess::kill_all();
    // The worker sees the stop at once: its children are gone and every wait gives up.
    if (starter_)
        starter_->wait();
    // A cleanup walk stops at its next entry.
    if (cleanup_tool_)
        cleanup_tool_->wait();
}

}  // namespace korva
