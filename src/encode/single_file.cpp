/*
 * Takes one source from plan to finished output. encode_one_file reads the video choices, lets
 * plan_file decide whether there is anything to encode, makes the folder, then takes one of two
 * roads: the AI pipeline that works through frames, or a single ffmpeg command in run_ffmpeg_road.
 * Both end in an EncodeOutcome, and an output written here carries the expectation it is to be
 * checked against.
 */
#include "encode/single_file.h"

#include "core/app_context.h"
#include "encode/ai_pipeline.h"
#include "encode/command_builder.h"
#include "encode/encode_runner.h"
#include "encode/file_plan.h"
#include "encode/history.h"
#include "encode/output_verification.h"
#include "media/probe.h"
#include "upscale/ai_engine.h"
#include "upscale/filter_chain.h"

#include <QDir>
#include <QFileInfo>

namespace korva {

namespace {

// The plain ffmpeg road, writing to a partial file first.
EncodeOutcome run_ffmpeg_road(AppContext& ctx, const QString& source, const QString& output, const VideoChoice& video,
                              const SourcePicture& picture)
{
    const QString file = QFileInfo(source).fileName();
    ctx.view().set_current_file(QStringLiteral("Now encoding: %1").arg(file));
    ctx.view().set_progress(0, QStringLiteral("0%"));
    ctx.log(QStringLiteral("🎬 Now encoding: %1").arg(file));

    const std::optional<double> duration = get_video_duration(ctx, source);
    // Starts as NotStarted so that a partial file that cannot be opened, whose reason lands in
    // run.error, is reported below like an encode that never began.
    EncodeRun run{EncodeResult::NotStarted, {}, -1};
    if (const auto partial = open_partial_output(ctx, output, &run.error)) {
        // Has to come before the command is built and before expected_output below, since both
        // work from ctx.settings.
        settle_clip_range(ctx.settings);
        const QStringList vector =
            build_single_file_vector(ctx.tools.ffmpeg, ctx.settings, video, source,
                                     build_upscale_filters(ctx.settings, video.resolution), partial->path(), picture);
        run = encode_into_partial(ctx, *partial, vector, encode_loop(file, {}, duration, EncodeStyle::SingleFile));
    }  // an unpublished partial file is gone from here on
    if (run.result == EncodeResult::NotPublished && QFileInfo::exists(output)) {
        // Another run (another machine on the same share) finished this output first.
        ctx.log(PlanMessages::queue().existing_output.arg(file, output));
        return EncodeOutcome::existing(output);
    }
    // The other failures are not logged here; they still return run.error as the cause.
    if (run.result == EncodeResult::NotStarted || run.result == EncodeResult::NotPublished)
        ctx.log(QStringLiteral("❌ Fatal error in encode_one_file: %1").arg(run.error));
    if (run.result != EncodeResult::Success)
        return EncodeOutcome::failed(run.error);
    ctx.view().set_progress(100, QStringLiteral("100.0%"));
    return EncodeOutcome::encoded_to(output, expected_output(ctx, video, picture, duration));
}

}  // namespace

EncodeOutcome encode_one_file(AppContext& ctx, const QString& source, const QString& destination)
{
    JobSettings& s = ctx.settings;
    const VideoChoice video = VideoChoice::read(s);
    const bool ai_mode = s.upscale_mode.get() == QLatin1String("ai");
    const auto engine_ready = [&ctx, &s] {
        if (ensure_ai_engine(ctx, s.upscale_ai_engine.get()))
            return true;
        ctx.log(QStringLiteral("❌ AI engine not available; aborting this file."));
        return false;
    };
    // The engine check is handed over as a callback, so it is plan_file that decides when to run
    // it; the plain road passes an empty function.
    const FilePlan plan = plan_file(ctx, source, destination, PlanMessages::queue(),
                                    ai_mode ? std::function<bool()>(engine_ready) : std::function<bool()>());
    switch (plan.step) {
    case PlanStep::Encode: break;
    case PlanStep::Skipped: return EncodeOutcome::skipped();
    case PlanStep::ExistingOutput: return EncodeOutcome::existing(plan.output);
    default: return EncodeOutcome::failed(plan.cause);
    }

    // Before the file is announced: a folder that cannot be made is this file's whole story.
    if (!QDir().mkpath(plan.folder)) {
        const QString cause = QStringLiteral("could not create folder %1").arg(plan.folder);
        ctx.log(QStringLiteral("❌ Fatal error in encode_one_file: %1").arg(cause));
        return EncodeOutcome::failed(cause);
    }
    if (ai_mode) {
        // plan.info is dereferenced on both roads, so a plan with PlanStep::Encode must carry it.
        AiJob job{source, plan.folder, plan.output, *plan.info, plan.size};
        std::optional<double> duration;
        // Points at a local, so it is good only until this function returns. If nothing is stored
        // and no clip end is set, the length stays unknown and the output cannot be verified.
        job.duration_out = &duration;
        const auto final_path = ai_upscale_and_encode_via_frames(ctx, job, video);
        // A returned path without a file behind it counts as a failure.
        if (final_path && QFileInfo::exists(*final_path)) {
            // The engine decides the picture's size; the rest is checked as for any encode.
            OutputExpectation expected = expected_output(ctx, video, {}, duration);
            expected.width = expected.height = 0;
            return EncodeOutcome::encoded_to(*final_path, expected);
        }
        return EncodeOutcome::failed();
    }
    return run_ffmpeg_road(ctx, source, plan.output, video, SourcePicture::of(*plan.info));
}

}  // namespace korva
