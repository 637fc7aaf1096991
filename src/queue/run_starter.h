#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace korva {

class AppContext;

// Keeps to one run at a time and owns its worker thread.
class RunStarter {
public:
    explicit RunStarter(AppContext& ctx) : ctx_(ctx) {}
    ~RunStarter();
    RunStarter(const RunStarter&) = delete;
    RunStarter& operator=(const RunStarter&) = delete;

    // The Start control: fill an empty queue from the source folder, then run
    // the queue when anything is pending, else the folder run.
    void start_encoding_thread();
    // The "Start Queue" button.
    void start_queue_thread();

    bool busy() const;
    // Waits for the current run to end.
    void wait();

    // What Start runs when nothing in the queue is pending (the folder run).
    void set_folder_run(std::function<void(AppContext&)> run) { folder_run_ = std::move(run); }

private:
    bool refuse_if_busy();
    void launch(std::function<void()> body);

    AppContext& ctx_;
    std::function<void(AppContext&)> folder_run_;
    mutable std::mutex mutex_;
    std::thread thread_;
    bool running_ = false;
};

}  // namespace korva
