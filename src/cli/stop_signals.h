#pragma once

#include <QElapsedTimer>

namespace korva {
class AppContext;
}

namespace korva::cli {

// Ctrl+C (SIGINT), SIGTERM and SIGHUP (counted as a termination) while the
// console front end runs. The handlers
// only count, which is all a signal handler may safely do; a normal thread
// takes the counts and acts on them. Broken pipes on the console streams
// become failed writes instead of ending the program. One instance at a time.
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
};

// Turns the counted signals into the run panel's stops: the first Ctrl+C is
// Soft Stop, a second one or SIGTERM is Force Stop, with no question asked.
// Every child is killed outright when a force stop has not ended the run in time.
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
    QElapsedTimer since_force_;
};

}  // namespace korva::cli
