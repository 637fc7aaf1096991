#pragma once

#include "queue/queue_manager.h"
#include "support/test_support.h"

namespace korva::test {

// A test context with a queue of its own, for the queue's and the window's tests.
struct QueueTestContext : TestContext {
    QueueManager queue;
};

}  // namespace korva::test
