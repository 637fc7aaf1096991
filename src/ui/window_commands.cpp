/*
 * Connects the window's menu actions and buttons to the work behind them. The choosers only write
 * settings; the path labels are bound to those settings and follow by themselves, as the two spin
 * boxes do for retries and parallel jobs. Run control goes straight to the run functions and the
 * starter, without state kept here.
 */
#include "ui/window_commands.h"

#include "core/app_context.h"
#include "core/dialogs.h"
#include "core/run_control.h"
#include "queue/run_starter.h"
#include "services/service_config.h"
#include "services/updater.h"
#include "ui/bindings.h"
#include "ui/engine_download_panel.h"
#include "ui/main_window.h"
#include "ui/option_tabs.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

namespace korva {

// The lambdas below hold `ctx` and `starter` by reference, so both must outlive this object. The
// download panel is made in the initializer list, before its button is connected to
// download_ai_engine.
WindowCommands::WindowCommands(AppContext& ctx, MainWindow* w, Dialogs& dialogs, RunStarter& starter, OptionTabs& tabs,
                               QObject* parent)
    : QObject(parent), ctx_(ctx), dialogs_(dialogs),
      engine_download_(new EngineDownloadPanel(ctx, w, tabs.download_ai_engine_button, this))
{
    connect(w->help_action, &QAction::triggered, this, [this] { open_service_page(QStringLiteral("help/")); });
    connect(w->about_action, &QAction::triggered, this, [this] { open_service_page(QStringLiteral("about/")); });
    connect(w->donate_action, &QAction::triggered, this, [this] { open_service_page(QStringLiteral("donate/")); });
    connect(w->update_action, &QAction::triggered, this, &WindowCommands::update_app);
    // Queued, so the question and the quit run from the event loop after the menu's signal
    // handling has returned. With qApp as the context, the lambda does not depend on this object.
    // When `may_quit` holds no function, quitting needs no consent; when it answers false, nothing
    // happens.
    connect(
        w->exit_action, &QAction::triggered, qApp,
        [w] {
            if (!w->may_quit || w->may_quit())
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);

    connect(w->pause_button, &QPushButton::clicked, this, [&ctx] { toggle_pause(ctx); });
    connect(w->soft_stop_button, &QPushButton::clicked, this, [&ctx] { soft_stop(ctx); });
    connect(w->force_stop_button, &QPushButton::clicked, this, [&ctx] { force_stop(ctx); });
    connect(w->start_button, &QPushButton::clicked, this, [&starter] { starter.start_encoding_thread(); });

    connect(tabs.download_ai_engine_button, &QPushButton::clicked, this, &WindowCommands::download_ai_engine);
    connect(w->browse_source_button, &QPushButton::clicked, this, &WindowCommands::browse_source);
    connect(w->browse_dest_button, &QPushButton::clicked, this, &WindowCommands::browse_dest);
    connect(w->browse_subtitle_button, &QPushButton::clicked, this, &WindowCommands::browse_subtitle_file);
    bind_label(w->source_path_label, ctx.settings.source_folder);
    bind_label(w->dest_path_label, ctx.settings.dest_folder);
    bind_label(w->subtitle_path_label, ctx.settings.manual_subtitle_file);
    bind_spin_box(w->max_retries_spin, ctx.settings.max_retries);
    bind_spin_box(w->parallel_jobs_spin, ctx.settings.parallel_jobs);
}

// An empty answer means the dialog was cancelled, and the folder chosen earlier stays.
void WindowCommands::browse_source()
{
    const QString folder = dialogs_.choose_folder({});
    if (!folder.isEmpty())
        ctx_.settings.source_folder.set(folder);
}

// The setting is written before the callback runs, so a listener that reads the settings sees the
// new folder. A cancelled dialog changes nothing and calls nobody, and the callback may be left
// unset.
void WindowCommands::browse_dest()
{
    const QString folder = dialogs_.choose_folder({});
    if (folder.isEmpty())
        return;
    ctx_.settings.dest_folder.set(folder);
    if (destination_chosen)
        destination_chosen(folder);
}

void WindowCommands::browse_subtitle_file()
{
    const QString file = dialogs_.choose_file({}, QStringLiteral("Subtitle Files (*.srt *.ass *.ssa *.vtt)"));
    if (!file.isEmpty())
        ctx_.settings.manual_subtitle_file.set(file);
}

// `path` is relative to the service's address, such as "help/"; service_url makes the full one.
void WindowCommands::open_service_page(const QString& path)
{
    // Nothing to report when no browser can be started.
    QDesktopServices::openUrl(QUrl(service_url(path)));
}

// Offline mode is looked at on each click, so the action stays enabled in the menu and explains
// itself instead of starting the updater.
void WindowCommands::update_app()
{
    if (ctx_.offline) {
        dialogs_.message(MessageKind::Info, QStringLiteral("Offline"),
                         QStringLiteral(
                             "Server is currently unavailable (502/503/504). Update is disabled in offline mode."));
        return;
    }
    run_updater(ctx_);
}

void WindowCommands::download_ai_engine()
{
    engine_download_->start();
}

}  // namespace korva
