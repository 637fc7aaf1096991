#include "encode/encode_runner.h"

#include "app/app_context.h"
#include "media/child_process.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace korva {

std::optional<double> progress_seconds(const QString& line)
{
    static const QRegularExpression time_re(QStringLiteral("time=(\\d+):(\\d+):(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = time_re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble() +
           m.captured(4).toDouble() / 100.0;
}

std::optional<double> progress_percent(const QString& line, std::optional<double> duration)
{
    if (!duration || *duration == 0)
        return std::nullopt;
    const std::optional<double> seconds = progress_seconds(line);
    if (!seconds)
        return std::nullopt;
    return std::min(100.0, *seconds / *duration * 100.0);
}

std::optional<double> progress_speed(const QString& line)
{
    static const QRegularExpression speed_re(QStringLiteral("speed=\\s*(\\d+(?:\\.\\d+)?(?:e[-+]?\\d+)?)x"));
    const QRegularExpressionMatch m = speed_re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double speed = m.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(speed) : std::nullopt;
}

void wait_while_paused(const AppContext& ctx, int poll_ms)
{
    while (ctx.run.paused.load() && !ctx.run.must_stop_now())
        QThread::msleep(static_cast<unsigned long>(poll_ms));
}

static QString echo_line(const QString& line, EncodeStyle style)
{
    if (style == EncodeStyle::Batch) {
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
    ChildProcess child(vector.value(0), vector.mid(1), options);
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
    while (const auto raw = child.read_line()) {
        const QString line = raw->trimmed();
        ctx.debug(echo_line(line, loop.sub_related_echo ? EncodeStyle::Batch : EncodeStyle::SingleFile));
        const auto percent = progress_percent(line, loop.duration);
        if (percent)
            ctx.view().set_progress(*percent, QString::number(*percent, 'f', 1) + QLatin1Char('%'));
        if (loop.report_progress && line.contains(QLatin1String("time=")))
            ctx.monitor.encode_progress(progress_seconds(line), percent, progress_speed(line));
        if (loop.honour_force_stop && run->must_stop_now())
            return force_stopped();
        if (loop.honour_pause && run->paused.load()) {
            child.suspend();
            wait_while_paused(ctx, 200);  // ends early at a force stop
            child.resume();
            if (loop.honour_force_stop && run->must_stop_now())
                return force_stopped();
        }
    }
    if (child.stopped())
        return force_stopped();
    const int status = child.wait();
    if (status == 0 && (loop.required_output.isEmpty() || QFileInfo(loop.required_output).size() > 0))
        return {EncodeResult::Success, {}, status};
    if (!loop.failure_message.isEmpty())
        ctx.log(loop.failure_message);
    return {EncodeResult::Failed, {}, status};
}

EncodeRun run_encode(AppContext& ctx, const QStringList& vector, const QString& file, const QString& output,
                     std::optional<double> duration, EncodeStyle style)
{
    ChildLoop loop;
    loop.sub_related_echo = style == EncodeStyle::Batch;
    loop.duration = duration;
    loop.force_stop_message = style == EncodeStyle::Batch ? QStringLiteral("💥 Force stop! Killing ffmpeg process.")
                                                          : QStringLiteral("💥 Force stop! Killing ffmpeg.");
    loop.required_output = output;
    loop.failure_message = QStringLiteral("❌ Error during encoding: %1").arg(file);
    loop.report_progress = true;
    return run_child_loop(ctx, vector, loop);
}

}  // namespace korva
