#include "cli/stop_signals.h"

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

}  // namespace korva::cli
