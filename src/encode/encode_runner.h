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
};

// Percent of `duration` reached by the "time=" field of an ffmpeg status line
// (capped at 100), or nothing when the line has no such field or the duration is unknown.
std::optional<double> progress_percent(const QString& line, std::optional<double> duration);

// Runs one encode vector on the calling thread: echoes every line to the debug
// log, drives the per-file bar, suspends the child while paused and kills it on
// force stop. Success needs exit status 0 and an existing `output`.
EncodeRun run_encode(AppContext& ctx, const QStringList& vector, const QString& file, const QString& output,
                     std::optional<double> duration, EncodeStyle style);

// Waits while the run is paused, testing every `poll_ms`.
void wait_while_paused(const AppContext& ctx, int poll_ms = 100);

}  // namespace korva
