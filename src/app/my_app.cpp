#include "app/my_app.h"

#include "core/paths.h"
#include "core/program_start.h"
#include "core/system_name.h"
#include "core/themes.h"
#include "encode/format_rules.h"
#include "media/child_process.h"
#include "media/ffmpeg_encoders.h"
#include "media/leftovers.h"
#include "presets/encoder_support.h"
#include "presets/preset_traces.h"
#include "queue/journal_keeper.h"
#include "queue/queue_table_model.h"
#include "queue/run_starter.h"
#include "services/service_wait.h"
#include "services/usage_ping.h"
#include "services/version_check.h"
#include "ui/cleanup_tool.h"
#include "ui/clip_tab.h"
#include "ui/engine_download_panel.h"
#include "ui/main_window.h"
#include "ui/option_tabs.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_run_view.h"
#include "ui/queue_row_colors.h"
#include "ui/queue_tab.h"
#include "ui/run_status_bar.h"
#include "ui/theme_control.h"
#include "ui/watch_switch.h"
#include "ui/window_commands.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>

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
    root_->setWindowTitle(WINDOW_TITLE);
    ctx.offline = false;  // until the version check says otherwise

    // The version check may switch to offline mode (its debug line reaches the console only).
    // Start-up's requests to the service share one allowance of waiting time.
    ServiceWaitBudget service_wait;
    service_wait.start_request(VERSION_CHECK_TIMEOUT_SECONDS);
    ctx.latest_version = get_latest_version(ctx);
    service_wait.end_request();

    // Nothing works without ffprobe.
    const QString problem = prepare_program(ctx, base_dir.isEmpty() ? get_app_dir() : base_dir);
    if (!problem.isEmpty())
        throw StartupError(problem.toStdString());
    // What a killed run of ours left in the user's folders goes before anything runs.
    remove_recorded_leftovers([&ctx](const QString& line) { ctx.debug(line); });
    set_window_icon();  // never stops start-up
    starter_ = std::make_unique<RunStarter>(ctx, queue_);

    // The theme, before any widget exists: the window is built in its colours.
    themes_ = std::make_unique<ThemeControl>(ctx.tools.base_dir, ctx.logger);

    // The second usage ping, with the installed version; skipped while offline.
    ping_usage(APP_NAME, ctx.version, ctx.offline, service_wait.start_request(USAGE_PING_TIMEOUT_SECONDS));
    service_wait.end_request();

    create_widgets();

    // From here on, profile and hardware-target choices keep the encoder settings consistent.
    preset_traces_ = std::make_unique<PresetTraces>(ctx);
    preset_traces_->setup_traces();

    // Its findings are the first lines of the two logs.
    check_encoder_support(ctx);
    // AV1 and VP9 are offered where this ffmpeg has them (the listing is the one just taken).
    const EncoderListing encoders = ffmpeg_encoders(ctx.tools.ffmpeg);
    if (encoders.ok)
        keep_encoders_ffmpeg_has(ctx.settings, encoders.names);
}

MyApp::~MyApp()
{
    shut_down();
    themes_.reset();  // closes the theme editor
    starter_->wait();
    journal_.reset();  // its last write holds the queue as the run left it
    queue_tab_.reset();
    ctx_->attach_view(nullptr);
}

void MyApp::keep_queue_journal(const QString& path)
{
    AppContext& ctx = *ctx_;
    auto keeper = std::make_unique<JournalKeeper>(ctx, queue_, path);
    const QString shown = QDir::toNativeSeparators(path);
    QString why;
    if (!keeper->acquire(&why)) {
        const QString text =
            QStringLiteral("The saved queue %1 is not used: %2. This window's queue will not be saved.")
                .arg(shown, why);
        ctx.log(QStringLiteral("⚠️ ") + text);
        dialogs_->message(MessageKind::Info, QStringLiteral("Saved Queue"), text);
        return;
    }
    const JournalKeeper::Found found = keeper->read();
    if (found.kind == JournalKeeper::Found::Broken) {
        const QString aside = keeper->set_aside(true);
        const QString text =
            QStringLiteral("The saved queue %1 could not be read: %2. %3 The queue starts empty.")
                .arg(shown, found.why,
                     aside.isEmpty() ? QStringLiteral("It could not be moved aside and will be replaced.")
                                     : QStringLiteral("It was set aside as %1.").arg(QDir::toNativeSeparators(aside)));
        ctx.log(QStringLiteral("⚠️ ") + text);
        dialogs_->message(MessageKind::Warning, QStringLiteral("Saved Queue"), text);
    } else if (found.kind == JournalKeeper::Found::Journal && found.journal->unfinished() > 0) {
        const QueueJournal& journal = *found.journal;
        const QString question = QStringLiteral("Restore the previous queue (%1 items, %2 not yet done)?")
                                     .arg(journal.items.size())
                                     .arg(journal.unfinished());
        if (dialogs_->ask_yes_no(QStringLiteral("Restore Queue"), question)) {
            keeper->restore(journal);
        } else {
            const QString aside = keeper->set_aside(false);
            if (!aside.isEmpty())
                ctx.log(QStringLiteral("🗂️ The previous queue was set aside as %1.")
                            .arg(QDir::toNativeSeparators(aside)));
        }
    }
    keeper->start();
    journal_ = std::move(keeper);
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
    info.theme_names = themes_->book().names();
    root_->create_widgets(info, row_colors_);
    // Quitting during a run asks first; the run is then stopped as the program ends.
    root_->may_quit = [this] {
        if (starter_->busy())
            return dialogs_->ask_yes_no(QStringLiteral("Quit"),
                                        QStringLiteral("A run is in progress: stop it and quit?"));
        if (commands_ && commands_->engine_download()->busy())
            return dialogs_->ask_yes_no(QStringLiteral("Quit"),
                                        QStringLiteral("The AI engine is downloading: cancel it and quit?"));
        return true;
    };
    themes_->attach(root_, dialogs_.get(), row_colors_, queue_model_.get());
    option_tabs_ = std::make_unique<OptionTabs>();
    build_option_tabs(*root_, ctx.settings, *option_tabs_);
    clip_tab_ = std::make_unique<ClipTab>(root_->clip_page, ctx, *dialogs_);
    root_->hold_tab_heights();  // every page is filled now

    view_ = new QtRunView(root_, dialogs_.get(), &queue_, queue_model_.get());
    ctx.attach_view(view_);
    queue_tab_ = std::make_unique<QueueTab>(ctx, queue_, root_, queue_model_.get(), dialogs_.get(), starter_.get());
    status_bar_ = new RunStatusBar(ctx, queue_, root_, this);
    cleanup_tool_ = std::make_unique<CleanupTool>(ctx, *dialogs_, option_tabs_->run_cleanup_button);
    commands_ = std::make_unique<WindowCommands>(ctx, root_, *dialogs_, *starter_, *option_tabs_);
    commands_->destination_chosen = [this](const QString& folder) { queue_tab_->offer_destination(folder); };
    watch_switch_ = std::make_unique<WatchSwitch>(ctx, root_, *dialogs_, queue_, queue_tab_->prober(), *starter_);
}

void MyApp::shut_down()
{
    ctx_->run.shutting_down = true;
    ctx_->run.force_stopping = true;
    watch_switch_.reset();  // no file is added to the queue from here on
    if (view_)
        view_->shut_down();
    ChildProcess::kill_all();
    // The worker sees the stop at once: its children are gone and every wait gives up.
    if (starter_)
        starter_->wait();
    // A download gives up within a second and removes what arrived.
    if (commands_)
        commands_->engine_download()->stop_and_wait();
    // A cleanup walk stops at its next entry.
    if (cleanup_tool_)
        cleanup_tool_->wait();
}

}  // namespace korva
