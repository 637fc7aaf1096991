/*
 * Upscales a video by way of image files: ffmpeg writes the frames as PNGs and copies the audio
 * aside, the AI engine enlarges the frames, and ffmpeg encodes them together with the audio. The
 * stages run strictly one after the other, since each reads what the one before left in a shared
 * work folder. A stage that fails or is stopped ends the run with an empty result. Frames and
 * audio are cut with the same clip arguments, and the source's frame rate is carried over to the
 * final encode, so that picture and sound stay together.
 */
#include "encode/ai_pipeline.h"

#include "core/app_context.h"
#include "encode/command_builder.h"
#include "encode/encode_runner.h"
#include "encode/history.h"
#include "media/work_folder.h"
#include "upscale/ai_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStorageInfo>

namespace korva {

// An empty result means no filter at all, and the caller then leaves out "-vf". Only the start of
// the text is compared, and whatever begins with neither "fast" nor "max quality" gets the
// balanced filters.
QString ai_prefilter(const QString& profile)
{
    QString p = profile.trimmed().toLower();
    if (p.isEmpty())
        p = QStringLiteral("balanced (b)");
    if (p.startsWith(QLatin1String("fast")))
        return {};
    if (p.startsWith(QLatin1String("max quality")))
        return QStringLiteral("hqdn3d=4:3:6:6,deblock=block=8:alpha=0.125");
    return QStringLiteral("unsharp=5:5:0.7,deband");
}

qint64 ai_frames_size_bound(double seconds, double fps, int width, int height, int scale)
{
    // Both sets of frames lie on the disk at once, hence 1 for the extracted frame plus scale
    // squared for the enlarged one. Ten seconds at 25 fps in 1920x1080 with scale 2 make 250
    // frames of 6,220,800 * 5 + 1024 bytes, about 7.8 GB. A rate below 1 counts as 1, so a bad
    // rate cannot bring the estimate down to nothing.
    const double frames = std::ceil(std::max(0.0, seconds) * std::max(1.0, fps));
    // RGB at 8 bits per channel plus a little per-file overhead: a PNG is never much larger.
    const double per_frame = 3.0 * width * height * (1.0 + static_cast<double>(scale) * scale) + 1024.0;
    return static_cast<qint64>(frames * per_frame);
}

namespace {

// What the final encode keeps of the source's first video stream.
struct SourceVideo {
    QString rate = QStringLiteral("30");  // as ffprobe gives it ("25/1")
    QString pixel_format = QStringLiteral("yuv420p");
};

// The frames reach the encoder as RGB images, from which it would pick an RGB
// or 4:4:4 format that many players cannot decode. Asking for the source's own
// pixel format gives what the plain encode of the source gets: ffmpeg keeps
// a format the encoder takes and otherwise picks the nearest it does take, as
// it does for the plain encode. Without a probe, the usual 4:2:0.
SourceVideo source_video(const AppContext& ctx, const QString& source)
{
    // Starts from the defaults, so each value that the probe does not give keeps its own default.
    SourceVideo found;
    const QJsonObject probe = ffprobe_full_info(ctx, source);
    for (const QJsonValue& s : probe.value(QLatin1String("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        if (stream.value(QLatin1String("codec_type")).toString() != QLatin1String("video"))
            continue;
        QString rate = stream.value(QLatin1String("avg_frame_rate")).toString();
        if (rate.isEmpty())
            rate = stream.value(QLatin1String("r_frame_rate")).toString();
        // ffprobe writes "0/0" for a rate it does not know. As "-framerate" that would be useless,
        // so the default of 30 stays.
        if (!rate.isEmpty() && rate != QLatin1String("0/0"))
            found.rate = rate;
        const QString format = stream.value(QLatin1String("pix_fmt")).toString();
        if (!format.isEmpty())
            found.pixel_format = format;
        // Only the first video stream counts; later ones must not overwrite what was found.
        break;
    }
    return found;
}

// A path inside an ffmpeg image-sequence pattern: "%" would start a placeholder.
QString pattern_folder(const QString& folder)
{
    QString escaped = folder;
    // ffmpeg reads "%%" as a plain percent sign, so "50% off" has to become "50%% off". Only the
    // folder goes through here: the "%08d" of the file name must keep working as a placeholder.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return escaped;
}

// "30000/1001" gives about 29.97 and "25" gives 25. A denominator that is zero or unreadable gives
// 30, which also avoids dividing by zero.
double rate_value(const QString& rate)
{
    const QStringList parts = rate.split(QLatin1Char('/'));
    const double num = parts.value(0).toDouble();
    const double den = parts.size() > 1 ? parts.value(1).toDouble() : 1.0;
    return den > 0 ? num / den : 30.0;
}

std::optional<QString> run_pipeline(AppContext& ctx, const AiJob& job, const VideoChoice& video)
{
    JobSettings& s = ctx.settings;
    const QString file = QFileInfo(job.source).fileName();
    // Only the last extension is cut: "a.b.mp4" becomes "a.b". A name whose only dot comes first,
    // such as ".clip", is kept whole.
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? file.left(dot) : file;
    // Returns the empty result itself, so a caller can log and leave in one statement.
    auto fatal = [&ctx](const QString& error) {
        ctx.log(QStringLiteral("❌ Fatal error in ai_upscale_and_encode_via_frames: %1").arg(error));
        return std::optional<QString>();
    };

    // A fresh, locked work folder, removed whatever happens below; a folder of
    // the user's by that name is never touched.
    const auto debug = [&ctx](const QString& line) { ctx.debug(line); };
    QString work_error;
    const auto work = WorkFolder::create(job.output_folder, base + QStringLiteral("_ai_tmp"), debug, &work_error);
    if (!work)
        return fatal(work_error);
    const QString work_path = work->path();
    const QString frames = QDir(work_path).filePath(QStringLiteral("frames"));
    const QString frames_up = QDir(work_path).filePath(QStringLiteral("frames_up"));
    if (!QDir().mkpath(frames) || !QDir().mkpath(frames_up))
        return fatal(QStringLiteral("could not create the frame folders in %1").arg(work_path));
    ctx.log(QStringLiteral("🎨 AI Upscaling first: %1").arg(file));

    // Frame rate (and pixel format) and pre-filter.
    const SourceVideo source = source_video(ctx, job.source);
    const QString& rate = source.rate;
    const QString profile = s.upscale_ai_profile.get().trimmed().toLower();
    const QString prefilter = ai_prefilter(profile);
    const AiModel model = ai_model(s.upscale_ai_model.get());
    // Used three times: for the disk estimate, the frames and the audio. All of them have to
    // describe the same part of the source.
    const QStringList clip = _get_clip_args(s);

    // Frames of a long video fill a disk quickly: refuse up front when they clearly cannot fit.
    if (const auto seconds = get_video_duration(ctx, job.source)) {
        double length = *seconds;
        const int ss = clip.indexOf(QStringLiteral("-ss"));
        const int to = clip.indexOf(QStringLiteral("-to"));
        const double start = ss >= 0 ? clip.value(ss + 1).toDouble() : 0.0;
        const double end = to >= 0 ? clip.value(to + 1).toDouble() : length;
        // The end is capped at the source's length. A 60 second video with "-ss 10 -to 90" counts
        // as 60 - 10 = 50 seconds, and a start beyond the end counts as 0.
        length = std::max(0.0, std::min(end, length) - start);
        const qint64 needed =
            ai_frames_size_bound(length, rate_value(rate), job.source_info.width, job.source_info.height, model.scale);
        const qint64 free = QStorageInfo(work_path).bytesAvailable();
        // QStorageInfo gives -1 when it cannot tell the free space, and then the run is not
        // refused.
        if (free >= 0 && needed > free) {
            ctx.log(QStringLiteral("❌ Not enough disk space for AI upscaling: %1 needed, %2 free.")
                        .arg(format_size(needed), format_size(free)));
            return std::nullopt;
        }
    }

    // Frames.
    const QString frame_name = QStringLiteral("frame_%08d.png");
    const QString pattern = QDir(pattern_folder(frames)).filePath(frame_name);
    QStringList extract{ctx.tools.ffmpeg, "-y"};
    // Placed before "-i", the clip arguments apply to the input, so ffmpeg seeks there instead of
    // writing frames that are not wanted.
    extract << clip << "-i" << job.source;
    if (!prefilter.isEmpty())
        extract << "-vf" << prefilter;
    extract << pattern;
    ctx.debug(QStringLiteral("AI step 1: extracting frames... (profile=%1, vf=%2)")
                  .arg(profile, prefilter.isEmpty() ? QStringLiteral("none") : prefilter));
    ChildLoop stage;
    // Pausing is switched off for this stage, as for the audio and engine stages below; the final
    // encode does not switch it off.
    stage.honour_pause = false;
    stage.force_stop_message = QStringLiteral("💥 Force stop during AI frame extraction – killing ffmpeg.");
    stage.failure_message = QStringLiteral("❌ Failed to extract frames for AI upscaling.");
    EncodeRun run = run_child_loop(ctx, extract, stage);
    if (run.result == EncodeResult::NotStarted)
        return fatal(run.error);
    if (run.result != EncodeResult::Success)
        return std::nullopt;

    // Audio, copied aside.
    const bool remove_audio = s.remove_audio.get();
    // Matroska audio holds nearly every codec, so the track can be copied as it is, whatever the
    // source uses.
    const QString audio = QDir(work_path).filePath(QStringLiteral("audio.mka"));
    if (!remove_audio) {
        QStringList copy{ctx.tools.ffmpeg, "-y"};
        // The same clip arguments stand in the same place as for the frames. Otherwise the sound
        // would start at a different moment from the picture.
        copy << clip << "-i" << job.source << "-vn"
             << "-c:a"
             << "copy" << audio;
        ctx.debug(QStringLiteral("AI step 1b: extracting audio..."));
        ctx.debug(copy.join(QLatin1Char(' ')));
        ChildLoop audio_stage;
        audio_stage.honour_pause = false;
        audio_stage.force_stop_message = QStringLiteral("💥 Force stop during AI audio extraction – killing ffmpeg.");
        audio_stage.required_output = audio;
        audio_stage.failure_message = QStringLiteral("❌ Failed to extract audio for AI pipeline.");
        run = run_child_loop(ctx, copy, audio_stage);
        if (run.result == EncodeResult::NotStarted)
            return fatal(run.error);
        if (run.result != EncodeResult::Success)
            return std::nullopt;
    }

    // The engine.
    const auto engine = _ai_engine_binary_path(ctx, s.upscale_ai_engine.get());
    // Checked before the start so that a missing engine gets its own message rather than a failed
    // launch.
    if (!engine || !QFileInfo::exists(*engine)) {
        ctx.log(QStringLiteral("❌ AI engine binary not found after ensure_ai_engine."));
        return std::nullopt;
    }
    ctx.log(
        QStringLiteral("🚀 Running AI upscaler: %1 (model=%2, scale=%3x)").arg(*engine, model.name).arg(model.scale));
    // No failure message is set here, because the exit code is logged below.
    ChildLoop engine_stage;
    engine_stage.honour_pause = false;
    engine_stage.force_stop_message = QStringLiteral("💥 Force stop during AI upscaling – killing AI process.");
    // The engine gets whole folders. The final encode looks for the same "frame_%08d.png" names in
    // `frames_up`, so each enlarged frame has to keep the name of its input.
    run = run_child_loop(ctx,
                         {*engine, "-i", frames, "-o", frames_up, "-s", QString::number(model.scale), "-n", model.name},
                         engine_stage);
    if (run.result == EncodeResult::NotStarted)
        return fatal(run.error);
    // Tested before the general failure, so that a run the user stopped is not also reported as a
    // crash with an exit code.
    if (run.result == EncodeResult::ForceStopped)
        return std::nullopt;
    if (run.result != EncodeResult::Success) {
        ctx.log(QStringLiteral("❌ AI upscaler exited with code %1").arg(run.exit_code));
        return std::nullopt;
    }

    // Final encode, into a partial file that takes the output's name only when complete.
    ctx.view().set_current_file(QStringLiteral("Now encoding (AI): %1").arg(file));
    ctx.view().set_progress_bar(0);  // the percent label keeps its text until the first progress line
    ctx.log(QStringLiteral("🎬 Now encoding from AI-upscaled frames: %1").arg(file));
    const std::optional<double> duration = get_video_duration(ctx, job.source);
    // Filled before the encode starts, so the caller has the length even when the encode then
    // fails. A null pointer means the caller does not want it.
    if (job.duration_out)
        *job.duration_out = duration;
    ChildLoop final_stage;
    final_stage.duration = duration;
    final_stage.force_stop_message = QStringLiteral("💥 Force stop during AI final encode – killing ffmpeg.");
    final_stage.failure_message = QStringLiteral("❌ Error during AI final encode.");
    OutputEncode final_encode;
    final_encode.output = job.output_path;
    final_encode.loop = final_stage;
    // Builds the command once the partial file's path is known. It captures local variables by
    // reference, so it must not be called after this function has returned.
    final_encode.vector = [&](const QString& partial) {
        // Images carry no timing, and ffmpeg would assume 25 frames a second. A 50 fps source
        // would then play at half speed and run away from its sound. "-framerate" describes the
        // input, so it has to stand before "-i".
        QStringList vector{
            ctx.tools.ffmpeg, "-y", "-framerate", rate, "-i", QDir(pattern_folder(frames_up)).filePath(frame_name)};
        // Input 0 is the image sequence and input 1 the audio file, which exists only when the
        // audio was kept.
        if (!remove_audio)
            vector << "-i" << audio << "-map"
                   << "0:v:0"
                   << "-map"
                   << "1:a:0";
        else
            vector << "-map"
                   << "0:v:0";
        vector << video_block(video) << "-pix_fmt" << source.pixel_format;
        // "Original" leaves the enlarged size, not the source's: 1280x720 with scale 2 stays
        // 2560x1440. Other choices scale the enlarged frames to the size asked for.
        if (video.resolution != QLatin1String("Original"))
            vector << "-vf" << QStringLiteral("scale=") + video.resolution;
        vector << audio_block(s);
        // Unlike "-framerate", "-r" here applies to the output: ffmpeg drops or repeats frames to
        // reach the rate, and the playing time stays the same.
        if (video.framerate != QLatin1String("Original"))
            vector << "-r" << video.framerate;
        if (s.subtitle_mode.get() == QLatin1String("remove"))
            vector << "-sn";
        vector << partial;
        ctx.debug(QStringLiteral("AI step 3: ffmpeg final encode from upscaled frames..."));
        return vector;
    };
    run = encode_to_output(ctx, final_encode);
    // These two results bring their own error text, which is logged; the others end the run
    // without a further line from here.
    if (run.result == EncodeResult::NotStarted || run.result == EncodeResult::NotPublished)
        return fatal(run.error);
    if (run.result != EncodeResult::Success)
        return std::nullopt;

    // History line.
    const qint64 after = QFileInfo(job.output_path).size();
    ctx.view().append_history(QStringLiteral("%1: ✅ Encoded with AI Upscaling (%2 → %3)")
                                  .arg(file, format_size(job.source_size), format_size(after)));
    return job.output_path;
}

}  // namespace

std::optional<QString> ai_upscale_and_encode_via_frames(AppContext& ctx, const AiJob& job, const VideoChoice& video)
{
    return run_pipeline(ctx, job, video);
}

}  // namespace korva
