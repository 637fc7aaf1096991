#pragma once

#include <atomic>
#include <thread>

namespace korva {
class AppContext;
}

namespace korva::cli {

// Ctrl+C (SIGINT), SIGTERM and SIGHUP (counted as a termination) while the
// console front end runs. The handlers only count, which is all a signal
// handler may safely do; a normal thread takes the counts and acts on them.
// Broken pipes on the console streams become failed writes instead of ending
// the program. One instance at a time.
//
// A force stop (a second Ctrl+C, or a termination) is heard whatever the
// program is doing: a watchdog thread kills every child shortly after it,
// and ends the program outright when it has not ended by itself within a
// second (a wait that does not listen must never hold a stopped program).
class StopSignals {
public:
    struct Counts {
        int interrupts = 0;
        int terminations = 0;
    };

    StopSignals();   // installs the handlers
    ~StopSignals();  // puts the previous handlers back
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Signals received since the last call.
    Counts take();

private:
    void watch();

    Counts taken_;
    std::atomic<bool> ending_{false};
    std::thread watchdog_;
};

// Turns the counted signals into the run panel's stops: the first Ctrl+C is
// Soft Stop, a second one or SIGTERM is Force Stop, with no question asked.
class StopControl {
public:
    StopControl(AppContext& ctx, StopSignals& stop_signals) : ctx_(ctx), signals_(stop_signals) {}

    // Acts on the signals that came since the last call.
    void poll();
    // A force stop was asked for.
    bool forced() const { return forced_; }

private:
    void force();

    AppContext& ctx_;
    StopSignals& signals_;
    bool soft_ = false;
    bool forced_ = false;
};

}  // namespace korva::cli
