#pragma once

#include "core/run_monitor.h"

#include <functional>
#include <mutex>
#include <thread>

namespace korva {

class AppContext;
class QueueManager;

// Keeps to one run at a time and owns its worker thread.
class RunStarter {
public:
    // Runs take their items from `queue`.
    RunStarter(AppContext& ctx, QueueManager& queue);
    ~RunStarter();
    RunStarter(const RunStarter&) = delete;
    RunStarter& operator=(const RunStarter&) = delete;

    // The Start control: fill an empty queue from the source folder, then run
    // the queue when anything is pending, else the folder run. With an empty
    // queue and an option only the folder run honours, the folder run starts
    // directly, so that option is not silently ignored.
    void start_encoding_thread();
    // The "Start Queue" button.
    void start_queue_thread();

    bool busy() const;
    // Waits for the current run to end.
    void wait();

private:
    bool refuse_if_busy();
    // Refuses, in the log and on the status bar, settings a run cannot encode
    // with (check_run_settings); else logs its notes.
    bool refuse_unready_settings();
    void launch(RunKind kind, std::function<void()> body);
    // Tells the monitor and the per-file line how the run ended.
    void finish(RunKind kind);

    AppContext& ctx_;
    QueueManager& queue_;
    mutable std::mutex mutex_;
    std::thread thread_;
    bool running_ = false;
};

}  // namespace korva
