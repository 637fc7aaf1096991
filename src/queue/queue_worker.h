#pragma once

#include "queue/queue_manager.h"

namespace korva {

class AppContext;

// First pending item in queue order, or nothing.
QueueItemPtr _next_pending_in_order(const QueueManager& queue);

// Encodes the pending items one by one, with retries, until none is left or
// the user stops the run. Runs on the run's worker thread.
void queue_worker(AppContext& ctx, QueueManager& queue);

// The queue worker's encodes, without the closing lines of the run. False
// when there was nothing to do.
bool encode_queue_items(AppContext& ctx, QueueManager& queue);

}  // namespace korva
