#include "ui/watch_switch.h"

#include "core/app_context.h"
#include "core/dialogs.h"
#include "encode/folder_watch.h"
#include "queue/queue_filling.h"
#include "queue/queue_manager.h"
#include "queue/run_starter.h"
#include "ui/main_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

namespace korva {

namespace {

constexpr int kTickMs = 500;

}  // namespace

WatchSwitch::WatchSwitch(AppContext& ctx, MainWindow* window, Dialogs& dialogs, QueueManager& queue,
                         SnapshotProber& prober, RunStarter& starter, QObject* parent)
    : QObject(parent), ctx_(ctx), window_(window), dialogs_(dialogs), queue_(queue), prober_(prober), starter_(starter),
      timer_(new QTimer(this))
{
    connect(window_->watch_folder_check, &QCheckBox::toggled, this, &WatchSwitch::turn);
    connect(timer_, &QTimer::timeout, this, &WatchSwitch::tick);
}

WatchSwitch::~WatchSwitch() = default;

void WatchSwitch::turn(bool on)
{
    if (!on) {
        timer_->stop();
        watch_.reset();
        ctx_.log(QStringLiteral("👀 Stopped watching %1").arg(QDir::toNativeSeparators(folder_)));
        show_state();
        return;
    }
    const QString folder = ctx_.settings.source_folder.get().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        dialogs_.message(MessageKind::Warning, QStringLiteral("Watch Folder"),
                         QStringLiteral("Choose an existing source folder to watch first."));
        window_->watch_folder_check->setChecked(false);
        return;
    }
    folder_ = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // What the queue already holds is not taken again.
    for (const QueueItemPtr& item : queue_.items()) {
        const QString path = QDir::cleanPath(queue_.copy_of(item).src_path);
        if (const std::optional<FileStamp> stamp = entry_stamp(path))
            taken_.record(path, *stamp, Outcome::Pending, {});
    }
    watch_ = std::make_unique<FolderWatch>(ctx_, folder_, ctx_.settings.dest_folder.get(), taken_, false);
    clock_.start();
    timer_->start(kTickMs);
    ctx_.log(QStringLiteral("👀 Watching %1").arg(QDir::toNativeSeparators(folder_)));
    show_state();
    tick();
}

void WatchSwitch::tick()
{
    if (!watch_)
        return;
    // Outputs the queue has written are never taken as sources (without a
    // destination folder they land inside the watched tree).
    for (const QueueItemPtr& item : queue_.items()) {
        const QueueItem it = queue_.copy_of(item);
        const QString source = QDir::cleanPath(it.src_path);
        const std::optional<WatchLedger::Entry> known = taken_.entry(source);
        if (it.output_path && known && known->output.isEmpty())
            taken_.record(source, known->stamp, Outcome::Pending, QDir::cleanPath(*it.output_path));
    }
    QHash<QString, FileStamp> stamps;
    const QStringList settled = watch_->take_settled(clock_.elapsed(), &stamps);
    if (settled.isEmpty())
        return;
    for (const QString& path : settled)
        taken_.record(path, stamps.value(path), Outcome::Pending, {});
    queue_add_files(ctx_, prober_, settled);
    ctx_.view().refresh_queue();
    if (!starter_.busy())
        starter_.start_queue_thread();
}

void WatchSwitch::show_state()
{
    const bool on = watching();
    window_->watching_label->setText(on ? QStringLiteral("👀 Watching %1").arg(QFileInfo(folder_).fileName())
                                        : QString());
    window_->watching_label->setToolTip(on ? QDir::toNativeSeparators(folder_) : QString());
    window_->watching_label->setVisible(on);
    window_->tab_control->setTabText(0, on ? QStringLiteral("Queue (watching)") : QStringLiteral("Queue"));
}

}  // namespace korva
