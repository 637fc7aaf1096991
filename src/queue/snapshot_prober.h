#pragma once

#include "queue/queue_manager.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace korva {

class AppContext;

// Takes the probe snapshots of newly added items in the background, several
// at a time (ffprobe spends most of its time starting up), so adding a large
// folder never freezes the window. Items stay unstartable until their
// snapshot is in. Each item's duration is taken right after its snapshot, so
// its encode finds both probes done. The probes run at a low CPU priority:
// while a run encodes they take what the encode leaves idle.
class SnapshotProber {
public:
    SnapshotProber(AppContext& ctx, QueueManager& queue, int threads = 0);
    ~SnapshotProber();
    SnapshotProber(const SnapshotProber&) = delete;
    SnapshotProber& operator=(const SnapshotProber&) = delete;

    // The queue whose items it probes.
    QueueManager& queue() const { return queue_; }

    // Marks the items as waiting for their snapshot and queues their probes in order.
    void enqueue(const std::vector<QueueItemPtr>& items);
    // Blocks until every queued probe (durations included) has finished.
    void wait_idle();

private:
    void work();
    // Drops the queued probes; their items are no longer waiting (under mutex_).
    void release_jobs();

    AppContext& ctx_;
    QueueManager& queue_;
    const int thread_count_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    struct Job {
        QueueItemPtr item;
        bool duration = false;  // the item's duration, else its snapshot
    };
    std::deque<Job> jobs_;
    int busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace korva
