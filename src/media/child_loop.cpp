/*
 * Drives one child tool from start to exit on the calling thread. Each line read from the child
 * goes to the debug log, then to the failure cause and the progress display, and only then are the
 * run's stop and pause flags tested. Once the output ends, the exit status, the noted write
 * failures and the required output file together decide the result.
 */
#include "media/child_loop.h"

#include "core/app_context.h"
#include "media/child_process.h"
#include "media/failure_cause.h"
#include "media/ffmpeg_progress.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace korva {

void wait_while_paused(const RunState& run, int poll_ms)
{
    while (run.paused.load() && !run.must_stop_now())
        QThread::msleep(static_cast<unsigned long>(poll_ms));
}

void wait_delay(const RunState& run, qint64 total_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < total_ms && !run.must_stop_now())
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(100, total_ms - timer.elapsed())));
}

// Marks the debug echo only; the failure cause is given the bare line, since some of its tests
// look at how a line begins.
static QString echo_line(const QString& line, bool sub_related)
{
    if (sub_related) {
        const QString lower = line.toLower();
        if (lower.contains(QLatin1String("subtitles")) || lower.contains(QLatin1String("error")) ||
            lower.contains(QLatin1String("fail")))
            return QStringLiteral("⚠️ FFmpeg (sub-related): ") + line;
    }
    return line;
}

EncodeRun run_child_loop(AppContext& ctx, const QStringList& vector, const ChildLoop& loop)
{
    ChildOptions options;
    options.hide_console = true;
    const RunState* run = &ctx.run;
    if (loop.honour_force_stop) {
        // A child that prints nothing (or a blocked one) is killed all the same.
        options.stop_requested = [run] { return run->must_stop_now(); };
    }
    // An empty `vector` gives an empty program name and no arguments here, not an out-of-range
    // access.
    ChildProcess child(vector.value(0), vector.mid(1), options);
    // Nothing is logged on this path, not even `failure_message`; the caller learns the reason
    // from `error`.
    if (!child.start())
        return {EncodeResult::NotStarted, child.error_string(), -1};
    if (loop.report_progress)
        ctx.monitor.encode_started(loop.duration);

    const auto force_stopped = [&] {
        ctx.log(loop.force_stop_message);
        child.kill();
        child.wait();
        return EncodeRun{EncodeResult::ForceStopped, {}, -1};
    };
    FailureCause cause;
    while (const auto raw = child.read_line()) {
        const QString line = raw->trimmed();
        ctx.debug(echo_line(line, loop.sub_related_echo));
        cause.see(line);
        const auto percent = progress_percent(line, loop.duration);
        // With several files at once, the bar follows the current one.
        if (percent && (!loop.report_progress || ctx.monitor.leads()))
            ctx.view().set_progress(*percent, QString::number(*percent, 'f', 1) + QLatin1Char('%'));
        // With no known duration `percent` is empty, but the monitor still gets the seconds and
        // speed.
        if (loop.report_progress && line.contains(QLatin1String("time=")))
            ctx.monitor.encode_progress(progress_seconds(line), percent, progress_speed(line));
        if (loop.honour_force_stop && run->must_stop_now())
            return force_stopped();
        // Tested only after a line arrives, so a silent child runs on until its next line.
        if (loop.honour_pause && run->paused.load()) {
            child.suspend();
            wait_while_paused(*run, 200);  // ends early at a force stop
            child.resume();
            if (loop.honour_force_stop && run->must_stop_now())
                return force_stopped();
        }
    }
    // A child killed through `stop_requested` just ends its output; without this test its status
    // of -1 would be reported as a failure.
    if (child.stopped())
        return force_stopped();
    const int status = child.wait();
    // An output the tool said it could not write whole is no success, whatever its status.
    if (status == 0 && !cause.write_failed() &&
        (loop.required_output.isEmpty() || QFileInfo(loop.required_output).size() > 0))
        return {EncodeResult::Success, {}, status};
    // Status 0 can still fail: after "No space left on device" the reason is that line and
    // `exit_code` stays 0. With no such line, a missing or empty required output is the reason.
    const QString reason = status == 0 && !cause.write_failed()
                               ? QStringLiteral("finished without writing %1").arg(loop.required_output)
                               : cause.text(status);
    if (!loop.failure_message.isEmpty()) {
        ctx.log(loop.failure_message);
        ctx.log(loop.file.isEmpty() ? QStringLiteral("❌ %1").arg(reason)
                                    : QStringLiteral("❌ %1: %2").arg(loop.file, reason));
    }
    return {EncodeResult::Failed, reason, status};
}

}  // namespace korva
