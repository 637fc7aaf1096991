#include "cli/stop_signals.h"

#include "core/app_context.h"
#include "core/run_control.h"
#include "media/child_process.h"

#include <QtGlobal>

#include <atomic>
#include <csignal>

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
    std::signal(SIGINT, count_signal);
    std::signal(SIGTERM, count_signal);
    std::signal(SIGBREAK, count_signal);
}

StopSignals::~StopSignals()
{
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
}

StopSignals::~StopSignals()
{
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGHUP, &previous_hup, nullptr);
    sigaction(SIGPIPE, &previous_pipe, nullptr);
}

#endif

StopSignals::Counts StopSignals::take()
{
    return {interrupts.exchange(0), terminations.exchange(0)};
}

namespace {

// How long a force stop may take before every child is killed outright (an
// encode that prints nothing would otherwise never notice the flag).
constexpr qint64 FORCE_STOP_GRACE_MS = 5000;

}  // namespace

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
    if (forced_ && since_force_.elapsed() > FORCE_STOP_GRACE_MS)
        ChildProcess::kill_all();
}

void StopControl::force()
{
    if (forced_)
        return;
    forced_ = true;
    since_force_.start();
    force_stop_now(ctx_);
    // The program ends after this run, so waits (the per-file delay) give up too.
    ctx_.run.shutting_down = true;
}

}  // namespace korva::cli
