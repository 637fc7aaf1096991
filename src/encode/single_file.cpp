#include "encode/single_file.h"

#include "app/app_context.h"
#include "encode/command_builder.h"
#include "encode/encode_runner.h"
#include "encode/history.h"
#include "encode/output_naming.h"
#include "encode/output_verification.h"
#include "media/probe.h"
#include "upscale/ai_engine.h"
#include "upscale/ai_pipeline.h"
#include "upscale/filter_chain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace korva {

void wait_delay(const AppContext& ctx, int seconds)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 total_ms = static_cast<qint64>(seconds) * 1000;
    while (timer.elapsed() < total_ms && !ctx.run.must_stop_now())
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(100, total_ms - timer.elapsed())));
}

namespace {

// Steps 13-16: the plain ffmpeg road, writing to a partial file first.
EncodeOutcome run_ffmpeg_road(AppContext& ctx, const QString& source, const QString& output,
                              const VideoChoice& video)
{
    const QString file = QFileInfo(source).fileName();
    QString error;
    const auto partial = PartialOutput::create(output, [&ctx](const QString& line) { ctx.debug(line); }, &error);
    if (!partial) {
        ctx.log(QStringLiteral("❌ Fatal error in encode_one_file: %1").arg(error));
        return EncodeOutcome::failed();
    }
    const QStringList vector = build_single_file_vector(ctx.tools.ffmpeg, ctx.settings, video, source,
                                                        build_upscale_filters(ctx.settings, video.resolution),
                                                        partial->path());
    ctx.view().set_current_file(QStringLiteral("Now encoding: %1").arg(file));
    ctx.view().set_progress(0, QStringLiteral("0%"));
    ctx.log(QStringLiteral("🎬 Now encoding: %1").arg(file));

    const std::optional<double> duration = get_video_duration(ctx, source);
    const EncodeRun run = run_encode(ctx, vector, file, partial->path(), duration, EncodeStyle::SingleFile);
    if (run.result != EncodeResult::Success) {
        if (run.result == EncodeResult::NotStarted)
            ctx.log(QStringLiteral("❌ Fatal error in encode_one_file: %1").arg(run.error));
        return EncodeOutcome::failed();
    }
    if (!partial->publish(&error)) {
        ctx.log(QStringLiteral("❌ Fatal error in encode_one_file: %1").arg(error));
        return EncodeOutcome::failed();
    }
    ctx.view().set_progress(100, QStringLiteral("100.0%"));
    return EncodeOutcome::done(output, expected_duration(ctx, duration));
}

}  // namespace

EncodeOutcome encode_one_file(AppContext& ctx, const QString& source, const QString& destination)
{
    JobSettings& s = ctx.settings;
    const VideoChoice video = VideoChoice::read(s);
    const int delay = s.delay.get();
    const QString file = QFileInfo(source).fileName();

    // A force stop is heard before the file and again after each wait.
    const auto force_stop_heard = [&ctx] {
        if (!ctx.run.must_stop_now())
            return false;
        ctx.log(QStringLiteral("❌ Force stop triggered."));
        return true;
    };
    if (force_stop_heard())
        return EncodeOutcome::failed();
    wait_while_paused(ctx);
    if (force_stop_heard())
        return EncodeOutcome::failed();
    ctx.log(QStringLiteral("🕐 Waiting %1 seconds before encoding %2...").arg(delay).arg(file));
    wait_delay(ctx, delay);
    if (force_stop_heard())
        return EncodeOutcome::failed();

    const QFileInfo source_info(source);
    if (!source_info.exists()) {
        ctx.log(QStringLiteral("❌ Missing file: %1").arg(source));
        return EncodeOutcome::failed();
    }
    const qint64 source_size = source_info.size();

    const std::optional<ProbeSummary> info = ffprobe_info(ctx, source);
    if (!info && ctx.run.must_stop_now())
        return EncodeOutcome::failed();  // the probe was killed by the stop, not unreadable
    if (!info) {
        ctx.log(QStringLiteral("⚠️ Could not retrieve ffprobe info for %1").arg(file));
        return EncodeOutcome::failed();
    }

    const bool ai_mode = s.upscale_mode.get() == QLatin1String("ai");
    if (ai_mode && !ensure_ai_engine(ctx, s.upscale_ai_engine.get())) {
        ctx.log(QStringLiteral("❌ AI engine not available; aborting this file."));
        return EncodeOutcome::failed();
    }

    if (should_skip_encoding(*info, video.resolution, s)) {
        ctx.run.skipped_files += 1;
        ctx.run.skipped_size_total += source_size;
        ctx.log(QStringLiteral("⏭ Skipping %1 – matches all selected skip conditions").arg(file));
        ctx.view().append_history(QStringLiteral("%1: ⏭ Skipped (%2)").arg(file, format_size(source_size)));
        return EncodeOutcome::skipped();
    }

    const QString folder = output_folder_for(s, source, destination);
    if (!QDir().mkpath(folder)) {
        ctx.log(QStringLiteral("❌ Fatal error in encode_one_file: could not create folder %1").arg(folder));
        return EncodeOutcome::failed();
    }
    const QString output = output_path_for(s, source, folder);
    if (QFileInfo::exists(output) || QFileInfo(output).isSymLink()) {
        ctx.log(QStringLiteral("⚠️ Skipping %1 – output exists: %2").arg(file, output));
        return EncodeOutcome::done(output);
    }

    if (ai_mode) {
        AiJob job{source, folder, output, *info, source_size};
        std::optional<double> duration;
        job.duration_out = &duration;
        const auto final_path = ai_upscale_and_encode_via_frames(ctx, job, video);
        if (final_path && QFileInfo::exists(*final_path))
            return EncodeOutcome::done(*final_path, expected_duration(ctx, duration));
        return EncodeOutcome::failed();
    }
    return run_ffmpeg_road(ctx, source, output, video);
}

}  // namespace korva
