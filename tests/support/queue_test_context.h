#pragma once

#include "queue/queue_manager.h"
#include "queue/run_starter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace korva::test {

// A test context with a queue of its own, for the queue's and the window's tests.
struct QueueTestContext : TestContext {
    QueueManager queue;

    // Waits for the run `starter` holds to end, at most `limit_ms`. A run that
    // outlasts it fails the test and is force-stopped, so a hang costs seconds,
    // not the suite's time-out.
    void finish(RunStarter& starter, int limit_ms = 60000)
    {
        if (!wait_until([&] { return !starter.busy(); }, limit_ms)) {
            ADD_FAILURE() << "the run did not end within " << limit_ms << " ms";
            ctx.run.force_stopping = true;
        }
        starter.wait();
    }
};

}  // namespace korva::test
