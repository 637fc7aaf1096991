#pragma once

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

}  // namespace korva::cli
