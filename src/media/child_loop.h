#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace korva {

class AppContext;
struct RunState;

enum class EncodeResult {
    Success,       // exit status 0 and the output exists
    Failed,        // the loop's failure message has been written; `error` is the child's cause
    ForceStopped,  // killed on the user's force stop
    NotStarted,    // the child could not be started (or its output not prepared); `error` says why
    NotPublished,  // finished, but its output could not take its final name; `error` says why
};

struct EncodeRun {
    EncodeResult result = EncodeResult::Failed;
    QString error;
    int exit_code = -1;
};

// How one child's output loop behaves.
struct ChildLoop {
    bool sub_related_echo = false;   // mark lines about subtitles, errors, failures
    std::optional<double> duration;  // drive the per-file bar from "time="
    bool honour_pause = true;        // suspend the child while paused
    bool honour_force_stop = true;   // kill the child on force stop
    QString force_stop_message;      // logged before the kill
    QString required_output;         // success also needs this file, not empty (when set)
    QString failure_message;         // logged on failure (when set), with the cause the child gave
    QString file;                    // the file the child works on, named with that cause
    bool report_progress = false;    // tell the run monitor how far and how fast
};

// Runs a child on the calling thread, echoing every line to the debug log and
// reacting to the run flags after each line as `loop` says. When it honours
// force stop, a child that prints nothing is killed within a moment too.
EncodeRun run_child_loop(AppContext& ctx, const QStringList& vector, const ChildLoop& loop);

// Waits while the run is paused, testing every `poll_ms`; a force stop (or the
// program ending) ends the wait at once.
void wait_while_paused(const RunState& run, int poll_ms = 100);

// Sleeps `ms` milliseconds, in short steps so a force stop or a program that
// is ending is not held up.
void wait_delay(const RunState& run, qint64 ms);

}  // namespace korva
