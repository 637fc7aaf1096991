// Process groups and job control for Linux and macOS.
#include "media/child_process.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace korva::platform {

// Nice value of background children: low enough to yield to an encode, not so
// low that an encode filling every core starves them into their time limits
// (at 19 a probe gets about a hundredth of a busy core; at 10, a tenth).
constexpr int kBackgroundNice = 10;

void prepare(QProcess& process, const ChildOptions& options)
{
    const pid_t parent = ::getpid();
    const bool background = options.background;
    process.setChildProcessModifier([parent, background] {
        // Own group: pause and kill reach helpers the tool starts.
        ::setpgid(0, 0);
        if (background)
            ::setpriority(PRIO_PROCESS, 0, kBackgroundNice);
#ifdef Q_OS_LINUX
        // ffmpeg ignores SIGPIPE, so without this it would outlive a killed program.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
#else
        (void)parent;
#endif
    });
}

void prepare_detached(QProcess&, const ChildOptions&) {}

void kill_tree(qint64 pid)
{
    if (pid <= 0)
        return;
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void suspend(qint64 pid)
{
    if (pid <= 0)
        return;
    ::kill(-static_cast<pid_t>(pid), SIGSTOP);
}

void resume(qint64 pid)
{
    if (pid <= 0)
        return;
    ::kill(-static_cast<pid_t>(pid), SIGCONT);
}

}  // namespace korva::platform
