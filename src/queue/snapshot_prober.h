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
// snapshot is in. Once no snapshot waits, it also takes the items' durations,
// so their encodes find both probes done.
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

    AppContext& ctx_;
    QueueManager& queue_;
    const int thread_count_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<QueueItemPtr> jobs_;
    std::deque<QString> durations_;
    int busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace korva
