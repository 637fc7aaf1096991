#include "queue/run_starter.h"

#include "queue/run_tally.h"

#include "core/app_context.h"
#include "encode/batch_run.h"
#include "encode/run_readiness.h"
#include "media/probe.h"
#include "queue/queue_filling.h"
#include "queue/queue_worker.h"

namespace korva {

RunStarter::RunStarter(AppContext& ctx, QueueManager& queue) : ctx_(ctx), queue_(queue)
{
    // Files still to come whose durations the probes took ahead.
    ctx_.monitor.set_known_duration([&ctx](const QString& path) { return known_video_duration(ctx, path); });
}

RunStarter::~RunStarter()
{
    wait();
}

bool RunStarter::busy() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

// Takes the thread out under the lock and joins it outside: the thread locks the same mutex to
// clear running_, so joining with it held would deadlock.
void RunStarter::wait()
{
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(thread_);
    }
    if (finished.joinable())
        finished.join();
}

bool RunStarter::refuse_if_busy()
{
    if (!busy())
        return false;
    const QString line = QStringLiteral("⚠️ A run is already in progress.");
    ctx_.log(line);
    ctx_.monitor.notice(line);
    return true;
}

bool RunStarter::refuse_unready_settings()
{
    const RunReadiness readiness = check_run_settings(ctx_);
    if (readiness.refusal.isEmpty()) {
        for (const QString& note : readiness.notes)
            ctx_.log(note);
        return false;
    }
    // As a sentence of the log: "❌ This ffmpeg has no Opus encoder (libopus): … ."
    QString sentence = readiness.refusal;
    // Not empty here, as an empty refusal has returned above.
    sentence[0] = sentence[0].toUpper();
    const QString line = QStringLiteral("❌ ") + sentence + QLatin1Char('.');
    ctx_.log(line);
    ctx_.monitor.fail(line);
    return true;
}

// The files still pending in queue order, for the monitor's time left.
static QStringList pending_paths(const QueueManager& queue)
{
    return queue.locked([](const std::vector<QueueItemPtr>& items) {
        QStringList paths;
        for (const QueueItemPtr& item : items)
            if (item->status == Outcome::Pending)
                paths << item->src_path;
        return paths;
    });
}

void RunStarter::launch(RunKind kind, std::function<void()> body)
{
    wait();  // reap the previous, finished run
    ctx_.monitor.run_started(kind);
    // A pause left on (a force stop that came while paused) holds the new run at its first file.
    if (ctx_.run.paused)
        ctx_.log(QStringLiteral("⏸️ Paused — press Resume to start."));
    if (kind == RunKind::Queue)
        ctx_.monitor.set_remaining([this] { return pending_paths(queue_); });
    std::lock_guard lock(mutex_);
    running_ = true;
    thread_ = std::thread([this, kind, body = std::move(body)] {
        queue_.changed();  // a run's start and end are the queue's news too
        body();
        finish(kind);
        {
            std::lock_guard done(mutex_);
            running_ = false;
        }
        queue_.changed();
    });
}

void RunStarter::finish(RunKind kind)
{
    const RunState& run = ctx_.run;
    const bool stopped = run.stopping || run.force_stopping || run.shutting_down;
    const QString counts = outcome_counts(ctx_, queue_, {Outcome::Done, Outcome::Failed, Outcome::Skipped});
    ctx_.monitor.run_ended(stopped ? RunPhase::Stopped : RunPhase::Finished, counts);
    if (ctx_.monitor.snapshot().phase == RunPhase::Failed)
        return;
    // The last line of every run says how it ended and what became of its files.
    if (run.force_stopping || run.shutting_down)
        ctx_.log(QStringLiteral("💥 Run stopped by Force Stop: %1.").arg(counts));
    else if (run.stopping)
        ctx_.log(QStringLiteral("🛑 Run stopped: %1.").arg(counts));
    else
        ctx_.log(QStringLiteral("📊 Run finished: %1.").arg(counts));
    // The per-file line no longer names a file that is not being encoded.
    if (stopped) {
        ctx_.view().set_current_file(QStringLiteral("Stopped."));
        ctx_.view().set_progress(0, QStringLiteral("0%"));
    } else if (kind == RunKind::Queue) {
        ctx_.view().set_current_file(QStringLiteral("Queue finished."));
        ctx_.view().set_progress(0, QStringLiteral("0%"));
    }
}

void RunStarter::start_encoding_thread()
{
    if (refuse_if_busy() || refuse_unready_settings())
        return;
    // A stop left from the last run would otherwise end this one at its first check.
    ctx_.run.stopping = false;
    ctx_.run.force_stopping = false;
    ctx_.view().set_total_progress(0, QStringLiteral("0%"));
    if (queue_.size() == 0) {
        // With an empty queue, these options send the run straight to the folder worker, without
        // filling the queue.
        if (batch_only_options_in_effect(ctx_)) {
            launch(RunKind::Folder, [this] { encode_worker(ctx_); });
            return;
        }
        _prefill_queue_from_source(ctx_, queue_);
    }
    // The folder worker also runs when the queue holds items but none is pending, or when the
    // prefill added nothing.
    if (!queue_.pending().empty())
        launch(RunKind::Queue, [this] { queue_worker(ctx_, queue_); });
    else
        launch(RunKind::Folder, [this] { encode_worker(ctx_); });
}

void RunStarter::start_queue_thread()
{
    if (refuse_if_busy())
        return;
    // Unlike start_encoding_thread, does not fill an empty queue from the source folder.
    if (queue_.size() == 0) {
        const QString line = QStringLiteral("⚠️ Queue is empty.");
        ctx_.log(line);
        ctx_.monitor.fail(line);
        return;
    }
    if (refuse_unready_settings())
        return;
    ctx_.run.stopping = false;
    ctx_.run.force_stopping = false;
    launch(RunKind::Queue, [this] { queue_worker(ctx_, queue_); });
}

}  // namespace korva
