/*
 * Turns folder watching on and off and carries files between the watching thread and the queue.
 * Switching on starts a QThread with a WatchWorker, which looks for settled files every tick and
 * emits them; the queued signal brings them to take() on the window's thread, which adds them and
 * starts the queue if nothing runs. In the other direction, a timer sends the worker the output
 * paths the queue knows. The worker's ledger is touched only on its own thread once that runs, so
 * it needs no lock. A non-null `thread_` is what "watching" means.
 */
#include "ui/watch_switch.h"

#include "core/app_context.h"
#include "core/dialogs.h"
#include "encode/folder_watch.h"
#include "encode/watch_ledger.h"
#include "queue/queue_filling.h"
#include "queue/queue_manager.h"
#include "queue/run_starter.h"
#include "ui/main_window.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

namespace korva {

namespace {

// Used by both timers: the worker's look at the folder and the window's report of outputs.
constexpr int kTickMs = 500;

}  // namespace

// The looking, on its own thread: the folder watch, its notifications and what
// this window took (as it was then, and the outputs written for it).
class WatchWorker : public QObject {
    Q_OBJECT
public:
    // Runs on the window's thread, before the move to the other one, so it only stores its
    // arguments; whatever must belong to the watching thread waits for begin().
    WatchWorker(const AppContext& ctx, QString folder, QString dest, WatchLedger taken)
        : ctx_(ctx), folder_(std::move(folder)), dest_(std::move(dest)), taken_(std::move(taken))
    {
    }

    // Made on the thread, so that its notifications and timer live there.
    void begin()
    {
        watch_ = std::make_unique<FolderWatch>(ctx_, folder_, dest_, taken_, false);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &WatchWorker::tick);
        timer->start(kTickMs);
        clock_.start();
        // Looks once right away instead of waiting out the first 500 ms.
        tick();
    }
    // Fills in an output only for a source already in the ledger and only while its output is
    // still empty. The same map can therefore arrive on every tick without rewriting entries, and
    // a source the ledger doesn't know is passed over.
    void note_outputs(const QHash<QString, QString>& outputs)
    {
        for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it) {
            const std::optional<WatchLedger::Entry> known = taken_.entry(it.key());
            if (known && known->output.isEmpty())
                taken_.record(it.key(), known->stamp, Outcome::Pending, it.value());
        }
    }

signals:
    void settled(const QStringList& files);

private:
    void tick()
    {
        QHash<QString, FileStamp> stamps;
        const QStringList files = watch_->take_settled(clock_.elapsed(), &stamps);
        if (files.isEmpty())
            return;
        // Recorded before the signal goes out, with an empty output that note_outputs can fill in
        // later.
        for (const QString& path : files)
            taken_.record(path, stamps.value(path), Outcome::Pending, {});
        emit settled(files);
    }

    const AppContext& ctx_;
    const QString folder_;
    const QString dest_;
    WatchLedger taken_;
    std::unique_ptr<FolderWatch> watch_;
    QElapsedTimer clock_;
};

WatchSwitch::WatchSwitch(AppContext& ctx, MainWindow* window, Dialogs& dialogs, QueueManager& queue,
                         SnapshotProber& prober, RunStarter& starter, QObject* parent)
    : QObject(parent), ctx_(ctx), window_(window), dialogs_(dialogs), queue_(queue), prober_(prober), starter_(starter),
      outputs_timer_(new QTimer(this))
{
    connect(window_->watch_folder_check, &QCheckBox::toggled, this, &WatchSwitch::turn);
    connect(outputs_timer_, &QTimer::timeout, this, &WatchSwitch::tell_outputs);
}

// The thread object has no parent, so nothing else would end it; it must have finished before this
// object and the references it was given go away.
WatchSwitch::~WatchSwitch()
{
    stop();
}

// The order matters: the timer stops first so that no more outputs are sent, then the event loop
// is told to quit, and wait() blocks until a tick in progress is done. Only then may the thread be
// deleted. Without a thread the call ends after stopping the timer.
void WatchSwitch::stop()
{
    outputs_timer_->stop();
    if (!thread_)
        return;
    thread_->quit();
    thread_->wait();
    delete thread_;  // the worker goes with its thread's end (deleteLater)
    thread_ = nullptr;
    worker_ = nullptr;
}

void WatchSwitch::turn(bool on)
{
    if (!on) {
        stop();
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
    // An absolute, cleaned path, so that "in/../in/" and "in" give one spelling; the queue's paths
    // are cleaned below for the same reason.
    folder_ = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // What the queue already holds is not taken again.
    WatchLedger taken;
    // A queued file for which no stamp can be had is left out of the ledger.
    for (const QueueItemPtr& item : queue_.items()) {
        const QString path = QDir::cleanPath(queue_.copy_of(item).src_path);
        if (const std::optional<FileStamp> stamp = entry_stamp(path))
            taken.record(path, *stamp, Outcome::Pending, {});
    }
    thread_ = new QThread;
    worker_ = new WatchWorker(ctx_, folder_, ctx_.settings.dest_folder.get(), std::move(taken));
    // The worker has no parent because Qt refuses to move an object that has one. The move comes
    // before start(), so that begin() and the worker's timer run on the new thread. `settled` then
    // crosses back as a queued call, since this object lives on the window's thread.
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::started, worker_, &WatchWorker::begin);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &WatchWorker::settled, this, &WatchSwitch::take);
    thread_->start();
    outputs_timer_->start(kTickMs);
    ctx_.log(QStringLiteral("👀 Watching %1").arg(QDir::toNativeSeparators(folder_)));
    show_state();
}

// Reads the queue here and hands over a copy of the paths. As the worker lives on another thread,
// invokeMethod queues the call, and it runs between two ticks, never during one.
void WatchSwitch::tell_outputs()
{
    // Outputs the queue has written are never taken as sources (without a
    // destination folder they land inside the watched tree).
    QHash<QString, QString> outputs;
    for (const QueueItemPtr& item : queue_.items()) {
        const QueueItem it = queue_.copy_of(item);
        if (it.output_path)
            outputs.insert(QDir::cleanPath(it.src_path), QDir::cleanPath(*it.output_path));
    }
    if (!outputs.isEmpty() && worker_)
        QMetaObject::invokeMethod(worker_, [worker = worker_, outputs] { worker->note_outputs(outputs); });
}

// A `settled` signal may already be waiting in the event queue when watching stops; the check
// drops it, so no file is added after the switch is off.
void WatchSwitch::take(const QStringList& files)
{
    if (!watching())
        return;
    queue_add_files(ctx_, prober_, files);
    ctx_.view().refresh_queue();
    if (!starter_.busy())
        starter_.start_queue_thread();
}

// The label shows just the folder's last part, "in" for /videos/in, and the tooltip the full path.
// The tab text is set by index, so the queue has to stay the first tab.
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

#include "watch_switch.moc"
