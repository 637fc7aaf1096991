#pragma once

#include <atomic>
#include <cstdint>

namespace korva {

// Flags set by the run panel on the window thread and polled by the worker,
// plus the counters the running worker keeps.
struct RunState {
    std::atomic<bool> paused{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> force_stopping{false};

    std::atomic<int64_t> total_videos{0};
    std::atomic<int64_t> completed_videos{0};
    std::atomic<int64_t> original_size_total{0};
    std::atomic<int64_t> final_size_total{0};
    std::atomic<int64_t> skipped_files{0};
    std::atomic<int64_t> skipped_size_total{0};

    // Files the folder run actually encoded: its statistics count these as done,
    // while `completed_videos` also counts skipped and unreadable files for the bar.
    std::atomic<int64_t> encoded_videos{0};
    std::atomic<bool> folder_run{false};

    std::atomic<bool> suppress_custom_detection{false};

    // The program is ending: waits give up so worker threads can finish.
    std::atomic<bool> shutting_down{false};

    // What a run must heed in every wait and every child it runs: Force Stop,
    // or the program ending.
    bool must_stop_now() const { return force_stopping.load() || shutting_down.load(); }

    // Every counter back to 0, as at the start of a run.
    void reset_counters()
    {
        total_videos = 0;
        completed_videos = 0;
        original_size_total = 0;
        final_size_total = 0;
        skipped_files = 0;
        skipped_size_total = 0;
        encoded_videos = 0;
    }
};

}  // namespace korva
