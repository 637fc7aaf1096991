/*
 * Probes queue items on background threads, all fed from one job list. Adding an item puts in two
 * jobs, its snapshot and then its duration; idle threads take them from the front. mutex_ guards
 * the list, the count of running jobs and the stop flag, and is let go while a probe runs.
 */
#include "queue/snapshot_prober.h"

#include "core/app_context.h"
#include "media/probe.h"

#include <QThread>

namespace korva {

SnapshotProber::SnapshotProber(AppContext& ctx, QueueManager& queue, int threads)
    : ctx_(ctx), queue_(queue), thread_count_(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()))
{
}

SnapshotProber::~SnapshotProber()
{
    {
        // The flag is set under mutex_ so that a thread about to sleep cannot miss it. Probes
        // already running finish before the join returns.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        release_jobs();
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void SnapshotProber::enqueue(const std::vector<QueueItemPtr>& items)
{
    if (items.empty())
        return;
    // The items are marked before their jobs are visible; a quick thread could otherwise clear the
    // flag first and leave the item pending for good.
    for (const QueueItemPtr& item : items)
        queue_.update(item, [](QueueItem& it) { it.snapshots_pending = true; });
    {
        std::lock_guard lock(mutex_);
        for (const QueueItemPtr& item : items) {
            jobs_.push_back({item, false});
            jobs_.push_back({item, true});
        }
        // Threads start on first use and stay for later additions.
        while (static_cast<int>(threads_.size()) < thread_count_)
            threads_.emplace_back([this] { work(); });
    }
    wake_.notify_all();
}

void SnapshotProber::wait_idle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

void SnapshotProber::release_jobs()
{
    // Only the snapshot job carries the pending flag, so duration jobs are dropped without
    // touching the item.
    for (const Job& job : jobs_)
        if (!job.duration)
            queue_.update(job.item, [](QueueItem& it) { it.snapshots_pending = false; });
    jobs_.clear();
}

void SnapshotProber::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            return;
        if (ctx_.run.shutting_down) {
            // The program is ending: start no more probes, just release what waits.
            release_jobs();
            if (busy_ == 0)
                idle_.notify_all();
            // The list is empty now, so the thread sleeps until the destructor sets stopping_.
            continue;
        }
        const Job job = jobs_.front();
        jobs_.pop_front();
        // Counted before the lock is let go, or wait_idle could see an empty list while this job
        // still runs.
        ++busy_;
        lock.unlock();

        const QString path = queue_.copy_of(job.item).src_path;
        if (job.duration) {
            get_video_duration(ctx_, path, ProbeStop::OnShutdown, ProbeNeed::Ahead);
        } else {
            const QVariantMap info = _probe_quick(ctx_, path, ProbeNeed::Ahead);
            queue_.update(job.item, [&info](QueueItem& it) {
                it.src_info = info;
                it.snapshots_pending = false;
            });
        }

        lock.lock();
        --busy_;
        if (jobs_.empty() && busy_ == 0)
            idle_.notify_all();
    }
}

}  // namespace korva
