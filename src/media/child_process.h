#pragma once

#include "media/line_splitter.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <optional>

namespace korva {

struct ChildOptions {
    // Standard error goes into the same pipe as standard output (encodes);
    // probes keep them apart so their JSON stays clean.
    bool merge_output = true;
    // Windows: start without a console window (encodes, previews).
    bool hide_console = false;
    // Kill the child when it runs longer than this; negative means no limit.
    int timeout_ms = -1;
    QString working_dir;
    // Asked about every 100 ms while the child runs and while it is waited for:
    // once it answers true the child is killed, whether or not it prints
    // anything (a run's Force Stop reaching a silent or blocked tool).
    std::function<bool()> stop_requested;
    // Work done ahead of need (probes of files still to come): the child runs
    // at a low CPU priority, so it takes what an encode leaves idle.
    bool background = false;
};

// The one way the program starts a tool. Arguments go to the child as a vector,
// never through a shell. The child runs in its own process group, so pausing and
// killing reach its helpers too, and (on Linux) it dies with this program.
// Create, use and destroy an instance on one thread; kill/suspend/resume and
// kill_all may be called from any thread.
class ChildProcess {
public:
    ChildProcess(QString program, QStringList arguments, ChildOptions options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start();
    QString error_string() const { return error_; }

    // Next output line, waiting for it; nullopt once the output has ended.
    // With separate channels this reads standard output; standard error is kept aside.
    std::optional<QString> read_line();
    // Reads whatever is left and waits for the child to end (within the time limit).
    // Returns the exit status, or -1 when the child crashed, was killed or never ran.
    int wait();

    // Raw standard output gathered by wait() (separate channels only).
    QByteArray standard_output() const { return stdout_bytes_; }
    QByteArray standard_error() const { return stderr_bytes_; }

    bool timed_out() const { return timed_out_; }
    // Killed because `stop_requested` answered true.
    bool stopped() const { return stopped_; }
    qint64 pid() const { return pid_.load(); }

    void kill();
    void suspend();
    void resume();

    // Starts a program that lives on its own (a preview, the updater): not tied
    // to this program's lifetime, never killed at exit, not waited for.
    static bool start_detached(const QString& program, const QStringList& arguments, const ChildOptions& options,
                               QString* error = nullptr);

    // Kills every running child started by start() (used when the program ends).
    static void kill_all();
    // Number of children of start() still running.
    static int running_count();

private:
    bool pump(int wait_ms);
    void check_deadline();
    void check_stop();
    void finish_reading();

    QString program_;
    QStringList arguments_;
    ChildOptions options_;
    QProcess process_;
    LineSplitter splitter_;
    std::deque<QString> lines_;
    QByteArray stdout_bytes_;
    QByteArray stderr_bytes_;
    QString error_;
    QDeadlineTimer deadline_;
    std::atomic<qint64> pid_{0};
    bool started_ = false;
    bool ended_ = false;
    bool timed_out_ = false;
    bool stopped_ = false;
    bool killed_ = false;
};

// Runs a tool to its end and gathers what it printed.
struct ChildResult {
    bool started = false;
    bool timed_out = false;
    bool stopped = false;  // killed on `stop_requested`
    int exit_code = -1;    // -1: crashed, killed or not started
    QString error;         // why it could not start
    QByteArray output;     // standard output (merged with standard error when asked)
    QByteArray errors;     // standard error when kept apart
    bool ok() const { return started && !timed_out && !stopped && exit_code == 0; }
};
ChildResult run_child(const QString& program, const QStringList& arguments, const ChildOptions& options = {});

namespace platform {
// Per-platform pieces of the runner (process groups, suspension, console flags).
void prepare(QProcess& process, const ChildOptions& options);
void prepare_detached(QProcess& process, const ChildOptions& options);
void kill_tree(qint64 pid);
void suspend(qint64 pid);
void resume(qint64 pid);
}  // namespace platform

}  // namespace korva
