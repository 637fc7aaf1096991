#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace korva {

class AppContext;

enum class EncodeStyle { SingleFile, Batch };

enum class EncodeResult {
    Success,       // exit status 0 and the output exists
    Failed,        // "❌ Error during encoding: {file}" has been written
    ForceStopped,  // killed on the user's force stop
    NotStarted,    // ffmpeg could not be started; `error` says why
};

struct EncodeRun {
    EncodeResult result = EncodeResult::Failed;
    QString error;
    int exit_code = -1;
};

// How one child's output loop behaves.
struct ChildLoop {
    bool sub_related_echo = false;       // mark lines about subtitles, errors, failures
    std::optional<double> duration;      // drive the per-file bar from "time="
    bool honour_pause = true;            // suspend the child while paused
    bool honour_force_stop = true;       // kill the child on force stop
    QString force_stop_message;          // logged before the kill
    QString required_output;             // success also needs this file, not empty (when set)
    QString failure_message;             // logged on failure (when set)
    bool report_progress = false;        // tell the run monitor how far and how fast
};

// Runs a child on the calling thread, echoing every line to the debug log and
// reacting to the run flags after each line as `loop` says. When it honours
// force stop, a child that prints nothing is killed within a moment too.
EncodeRun run_child_loop(AppContext& ctx, const QStringList& vector, const ChildLoop& loop);

// Percent of `duration` reached by the "time=" field of an ffmpeg status line
// (capped at 100), or nothing when the line has no such field or the duration is unknown.
std::optional<double> progress_percent(const QString& line, std::optional<double> duration);

// Seconds reached by the "time=" field of an ffmpeg status line, or nothing.
std::optional<double> progress_seconds(const QString& line);

// The "speed=" field of an ffmpeg status line ("speed=1.5x" → 1.5), or nothing
// ("speed=N/A", no field).
std::optional<double> progress_speed(const QString& line);

// Runs one encode vector on the calling thread: echoes every line to the debug
// log, drives the per-file bar, suspends the child while paused and kills it on
// force stop. Success needs exit status 0 and an existing `output`.
EncodeRun run_encode(AppContext& ctx, const QStringList& vector, const QString& file, const QString& output,
                     std::optional<double> duration, EncodeStyle style);

// Waits while the run is paused, testing every `poll_ms`; a force stop (or the
// program ending) ends the wait at once.
void wait_while_paused(const AppContext& ctx, int poll_ms = 100);

}  // namespace korva
