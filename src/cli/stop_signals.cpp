#include "cli/stop_signals.h"

#include "cli/run_report.h"
#include "core/app_context.h"
#include "core/run_control.h"
#include "media/child_process.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace korva::cli {

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free counters");

std::atomic<int> interrupts{0};
std::atomic<int> terminations{0};

extern "C" void count_signal(int sig)
{
#ifdef Q_OS_WIN
    std::signal(sig, count_signal);  // Windows resets the handler on each delivery
#endif
    (sig == SIGINT ? interrupts : terminations).fetch_add(1);
}

}  // namespace

#ifdef Q_OS_WIN

StopSignals::StopSignals()
{
    interrupts = 0;
    terminations = 0;
    std::signal(SIGINT, count_signal);
    std::signal(SIGTERM, count_signal);
    std::signal(SIGBREAK, count_signal);
    watchdog_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals()
{
    ending_ = true;
    watchdog_.join();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGBREAK, SIG_DFL);
}

#else

namespace {

struct sigaction previous_int, previous_term, previous_hup, previous_pipe;

extern "C" void ignore_signal(int) {}

}  // namespace

StopSignals::StopSignals()
{
    interrupts = 0;
    terminations = 0;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // no EINTR surprises in the threads that happen to take it
    action.sa_handler = count_signal;
    sigaction(SIGINT, &action, &previous_int);
    sigaction(SIGTERM, &action, &previous_term);
    // A closed terminal or a dropped SSH session stops the run like SIGTERM.
    sigaction(SIGHUP, &action, &previous_hup);
    // A handler rather than SIG_IGN: children get the default back when they start.
    action.sa_handler = ignore_signal;
    sigaction(SIGPIPE, &action, &previous_pipe);
    watchdog_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals()
{
    ending_ = true;
    watchdog_.join();
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGHUP, &previous_hup, nullptr);
    sigaction(SIGPIPE, &previous_pipe, nullptr);
}

#endif

StopSignals::Counts StopSignals::take()
{
    // The counters only grow: the watchdog reads them too.
    const Counts now{interrupts.load(), terminations.load()};
    const Counts since{now.interrupts - taken_.interrupts, now.terminations - taken_.terminations};
    taken_ = now;
    return since;
}

namespace {

// After a force stop: how long the run has to kill its children and end by
// itself, before the watchdog kills every child, and then ends the program.
constexpr qint64 FORCE_KILL_CHILDREN_MS = 500;
constexpr qint64 FORCE_EXIT_MS = 900;

bool force_asked()
{
    return interrupts.load() >= 2 || terminations.load() >= 1;
}

}  // namespace

void StopSignals::watch()
{
    using namespace std::chrono_literals;
    QElapsedTimer since_force;
    bool children_killed = false;
    while (!ending_) {
        std::this_thread::sleep_for(20ms);
        if (!since_force.isValid()) {
            if (force_asked())
                since_force.start();
            continue;
        }
        if (!children_killed && since_force.elapsed() >= FORCE_KILL_CHILDREN_MS) {
            ChildProcess::kill_all();
            children_killed = true;
        }
        if (since_force.elapsed() >= FORCE_EXIT_MS) {
            ChildProcess::kill_all();
            std::_Exit(ExitStopped);  // every line was flushed as it was written
        }
    }
}

void StopControl::poll()
{
    const StopSignals::Counts counts = signals_.take();
    for (int i = 0; i < counts.interrupts; ++i) {
        if (soft_ || forced_) {
            force();
        } else {
            soft_ = true;
            soft_stop(ctx_);
        }
    }
    if (counts.terminations > 0)
        force();
}

void StopControl::force()
{
    if (forced_)
        return;
    forced_ = true;
    force_stop_now(ctx_);
    // The program ends after this run, so waits (the per-file delay) give up too.
    ctx_.run.shutting_down = true;
}

}  // namespace korva::cli
