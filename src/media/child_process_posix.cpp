// Process groups and job control for Linux and macOS.
#include "media/child_process.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace korva::platform {

void prepare(QProcess& process, const ChildOptions&)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // Own group: pause and kill reach helpers the tool starts.
        ::setpgid(0, 0);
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
