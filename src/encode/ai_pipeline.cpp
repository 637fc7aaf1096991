#include "encode/ai_pipeline.h"

#include "core/app_context.h"
#include "encode/ai_commands.h"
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

// "30000/1001" gives about 29.97 and "25" gives 25. A denominator that is zero or unreadable gives
// 30, which also avoids dividing by zero.
double rate_value(const QString& rate)
{
    const QStringList parts = rate.split(QLatin1Char('/'));
    const double num = parts.value(0).toDouble();
    const double den = parts.size() > 1 ? parts.value(1).toDouble() : 1.0;
    return den > 0 ? num / den : 30.0;
}

// Seconds of a `seconds` long source that the frames cover: the clip range to
// the millisecond its arguments give ffmpeg.
double clipped_seconds(const ClipRange& clip, double seconds)
{
    const auto as_given = [](double t) { return QString::number(t, 'f', 3).toDouble(); };
    const double start = clip.trims_start() ? as_given(clip.start) : 0.0;
    const double end = clip.trims_end() ? as_given(clip.end) : seconds;
    return std::max(0.0, std::min(end, seconds) - start);
}

// One file's way through the frame pipeline, stage by stage; each stage
// answers whether the next one runs. The work folder goes when this does.
class AiPipeline {
public:
    AiPipeline(AppContext& ctx, const AiJob& job, const VideoChoice& video)
        : ctx_(ctx), job_(job), video_(video), file_(QFileInfo(job.source).fileName())
    {
    }

    std::optional<QString> run()
    {
        if (!prepare() || !frames_fit() || !extract_frames() || !extract_audio() || !upscale() || !final_encode())
            return std::nullopt;
        write_history_line();
        return job_.output_path;
    }

private:
    bool fatal(const QString& error)
    {
        ctx_.log(QStringLiteral("❌ Fatal error in ai_upscale_and_encode_via_frames: %1").arg(error));
        return false;
    }

    // A stage's child that did not start is a fatal error; one that failed
    // or was stopped has told why itself.
    bool stage_done(const EncodeRun& run)
    {
        if (run.result == EncodeResult::NotStarted)
            return fatal(run.error);
        return run.result == EncodeResult::Success;
    }

    // A fresh, locked work folder with its frame folders, and what the stages
    // read of the source and the settings; the clip range is settled here.
    bool prepare()
    {
        // A folder of the user's by that name is never touched.
        const int dot = file_.lastIndexOf(QLatin1Char('.'));
        const QString base = dot > 0 ? file_.left(dot) : file_;
        QString work_error;
        work_ = WorkFolder::create(
            job_.output_folder, base + QStringLiteral("_ai_tmp"), [this](const QString& line) { ctx_.debug(line); },
            &work_error);
        if (!work_)
            return fatal(work_error);
        const QDir work(work_->path());
        frames_ = work.filePath(QStringLiteral("frames"));
        frames_up_ = work.filePath(QStringLiteral("frames_up"));
        if (!QDir().mkpath(frames_) || !QDir().mkpath(frames_up_))
            return fatal(QStringLiteral("could not create the frame folders in %1").arg(work_->path()));
        ctx_.log(QStringLiteral("🎨 AI Upscaling first: %1").arg(file_));

        JobSettings& s = ctx_.settings;
        source_ = source_video(ctx_, job_.source);
        profile_ = s.upscale_ai_profile.get().trimmed().toLower();
        prefilter_ = ai_prefilter(profile_);
        model_ = ai_model(s.upscale_ai_model.get());
        clip_ = settle_clip_range(s);
        return true;
    }

    // Frames of a long video fill a disk quickly: refuse up front when they clearly cannot fit.
    bool frames_fit()
    {
        const auto seconds = get_video_duration(ctx_, job_.source);
        if (!seconds)
            return true;
        const qint64 needed = ai_frames_size_bound(clipped_seconds(clip_, *seconds), rate_value(source_.rate),
                                                   job_.source_info.width, job_.source_info.height, model_.scale);
        const qint64 free = QStorageInfo(work_->path()).bytesAvailable();
        if (free >= 0 && needed > free) {
            ctx_.log(QStringLiteral("❌ Not enough disk space for AI upscaling: %1 needed, %2 free.")
                         .arg(format_size(needed), format_size(free)));
            return false;
        }
        return true;
    }

    bool extract_frames()
    {
        const QStringList vector = ai_extract_frames_vector(ctx_.tools.ffmpeg, clip_, job_.source, prefilter_, frames_);
        ctx_.debug(QStringLiteral("AI step 1: extracting frames... (profile=%1, vf=%2)")
                       .arg(profile_, prefilter_.isEmpty() ? QStringLiteral("none") : prefilter_));
        ChildLoop stage;
        stage.honour_pause = false;
        stage.force_stop_message = QStringLiteral("💥 Force stop during AI frame extraction – killing ffmpeg.");
        stage.failure_message = QStringLiteral("❌ Failed to extract frames for AI upscaling.");
        return stage_done(run_child_loop(ctx_, vector, stage));
    }

    // The audio, copied aside unless it is removed.
    bool extract_audio()
    {
        if (ctx_.settings.remove_audio.get())
            return true;
        audio_ = QDir(work_->path()).filePath(QStringLiteral("audio.mka"));
        const QStringList vector = ai_extract_audio_vector(ctx_.tools.ffmpeg, clip_, job_.source, audio_);
        ctx_.debug(QStringLiteral("AI step 1b: extracting audio..."));
        ctx_.debug(vector.join(QLatin1Char(' ')));
        ChildLoop stage;
        stage.honour_pause = false;
        stage.force_stop_message = QStringLiteral("💥 Force stop during AI audio extraction – killing ffmpeg.");
        stage.required_output = audio_;
        stage.failure_message = QStringLiteral("❌ Failed to extract audio for AI pipeline.");
        return stage_done(run_child_loop(ctx_, vector, stage));
    }

    // The engine, from the source frames to the upscaled ones.
    bool upscale()
    {
        const auto engine = _ai_engine_binary_path(ctx_, ctx_.settings.upscale_ai_engine.get());
        if (!engine || !QFileInfo::exists(*engine)) {
            ctx_.log(QStringLiteral("❌ AI engine binary not found after ensure_ai_engine."));
            return false;
        }
        ctx_.log(QStringLiteral("🚀 Running AI upscaler: %1 (model=%2, scale=%3x)")
                     .arg(*engine, model_.name)
                     .arg(model_.scale));
        ChildLoop stage;
        stage.honour_pause = false;
        stage.force_stop_message = QStringLiteral("💥 Force stop during AI upscaling – killing AI process.");
        const EncodeRun run = run_child_loop(ctx_,
                                             {*engine, "-i", frames_, "-o", frames_up_, "-s",
                                              QString::number(model_.scale), "-n", model_.name},
                                             stage);
        if (run.result == EncodeResult::NotStarted)
            return fatal(run.error);
        if (run.result == EncodeResult::ForceStopped)
            return false;
        if (run.result != EncodeResult::Success) {
            ctx_.log(QStringLiteral("❌ AI upscaler exited with code %1").arg(run.exit_code));
            return false;
        }
        return true;
    }

    // The final encode, into a partial file that takes the output's name only when complete.
    bool final_encode()
    {
        ctx_.view().set_current_file(QStringLiteral("Now encoding (AI): %1").arg(file_));
        ctx_.view().set_progress_bar(0);  // the percent label keeps its text until the first progress line
        ctx_.log(QStringLiteral("🎬 Now encoding from AI-upscaled frames: %1").arg(file_));
        const std::optional<double> duration = get_video_duration(ctx_, job_.source);
        if (job_.duration_out)
            *job_.duration_out = duration;
        ChildLoop stage;
        stage.duration = duration;
        stage.force_stop_message = QStringLiteral("💥 Force stop during AI final encode – killing ffmpeg.");
        stage.failure_message = QStringLiteral("❌ Error during AI final encode.");
        QString error;
        const auto partial = open_partial_output(ctx_, job_.output_path, &error);
        if (!partial)
            return fatal(error);
        const AiFinalInputs inputs{source_.rate, source_.pixel_format, frames_up_, audio_};
        const QStringList vector =
            ai_final_encode_vector(ctx_.tools.ffmpeg, ctx_.settings, video_, inputs, partial->path());
        ctx_.debug(QStringLiteral("AI step 3: ffmpeg final encode from upscaled frames..."));
        const EncodeRun run = encode_into_partial(ctx_, *partial, vector, stage);
        if (run.result == EncodeResult::NotStarted || run.result == EncodeResult::NotPublished)
            return fatal(run.error);
        return run.result == EncodeResult::Success;
    }

    void write_history_line()
    {
        const qint64 after = QFileInfo(job_.output_path).size();
        ctx_.view().append_history(QStringLiteral("%1: ✅ Encoded with AI Upscaling (%2 → %3)")
                                       .arg(file_, format_size(job_.source_size), format_size(after)));
    }

    AppContext& ctx_;
    const AiJob& job_;
    const VideoChoice& video_;
    const QString file_;
    std::unique_ptr<WorkFolder> work_;  // removed whatever happens
    QString frames_;
    QString frames_up_;
    QString audio_;  // empty when the audio is removed
    SourceVideo source_;
    QString profile_;
    QString prefilter_;
    AiModel model_;
    ClipRange clip_;
};

}  // namespace

std::optional<QString> ai_upscale_and_encode_via_frames(AppContext& ctx, const AiJob& job, const VideoChoice& video)
{
    return AiPipeline(ctx, job, video).run();
}

}  // namespace korva
