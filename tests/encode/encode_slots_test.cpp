// The run's slots: how many files start, which wait, and for what.
#include "encode/encode_slots.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace korva;

TEST(EncodeSlots, AFileThatRunsAloneWaitsForTheOthersAndHoldsThemBack)
{
    test::TestContext t;
    EncodeSlots turns(t.ctx, 2);
    std::atomic<bool> release_first{false}, release_alone{false};
    std::atomic<int> running{0};
    const auto held = [&](std::atomic<bool>& release) {
        return [&] {
            ++running;
            while (!release)
                std::this_thread::yield();
            --running;
            return EncodeSlots::Check();
        };
    };
    ASSERT_TRUE(turns.wait_for_room("/out/a.mp4", false));
    turns.start("/src/a.mp4", "/out/a.mp4", false, held(release_first));

    // An AI file waits while another encodes...
    std::atomic<bool> alone_may_start{false};
    std::thread dispatcher([&] {
        alone_may_start = turns.wait_for_room("/out/ai.mp4", true);
        turns.start("/src/ai.mp4", "/out/ai.mp4", true, held(release_alone));
    });
    EXPECT_FALSE(test::wait_until([&] { return alone_may_start.load(); }, 300));
    release_first = true;
    ASSERT_TRUE(test::wait_until([&] { return alone_may_start.load(); }, 5000));
    dispatcher.join();
    // ...and holds every other file back while it runs, a free slot notwithstanding.
    std::atomic<bool> next_may_start{false};
    std::thread next([&] { next_may_start = turns.wait_for_room("/out/b.mp4", false); });
    EXPECT_FALSE(test::wait_until([&] { return next_may_start.load(); }, 300));
    release_alone = true;
    EXPECT_TRUE(test::wait_until([&] { return next_may_start.load(); }, 5000));
    next.join();

    // A stop ends every wait at once.
    std::atomic<bool> release_last{false};
    turns.start("/src/c.mp4", "/out/c.mp4", false, held(release_last));
    t.ctx.run.stopping = true;
    EXPECT_FALSE(turns.wait_for_room("/out/c.mp4", false)) << "the same output would wait; a stop answers at once";
    release_last = true;
    turns.wait_all();
    EXPECT_EQ(running, 0);
}
