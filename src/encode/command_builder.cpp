#include "encode/command_builder.h"

#include "core/job_settings.h"
#include "core/option_tables.h"
#include "encode/audio_choice.h"
#include "encode/format_rules.h"
#include "media/probe.h"

#include <QFileInfo>

namespace korva {

VideoChoice VideoChoice::read(const JobSettings& settings)
{
    return {settings.encoder.get(), settings.preset.get(), settings.resolution.get(), settings.framerate.get(),
            QString::number(settings.quality.get())};
}

SourcePicture SourcePicture::of(const ProbeSummary& summary)
{
    return {summary.pix_fmt, summary.width, summary.height};
}

ClipRange clip_range(const JobSettings& settings)
{
    if (!settings.clip_enabled.get())
        return {};
    ClipRange clip{true, settings.clip_start.get(), settings.clip_end.get()};
    if (clip.start < 0)
        clip.start = 0;
    if (clip.end != 0 && clip.end < clip.start)
        clip.end = clip.start;
    return clip;
}

QStringList clip_args(const ClipRange& clip)
{
    QStringList args;
    if (clip.trims_start())
        args << QStringLiteral("-ss") << QString::number(clip.start, 'f', 3);
    if (clip.trims_end())
        args << QStringLiteral("-to") << QString::number(clip.end, 'f', 3);
    return args;
}

ClipRange settle_clip_range(JobSettings& settings)
{
    const ClipRange clip = clip_range(settings);
    if (clip.on) {
        settings.clip_start.set(clip.start);
        settings.clip_end.set(clip.end);
    }
    return clip;
}

QStringList _get_clip_args(JobSettings& settings)
{
    return clip_args(settle_clip_range(settings));
}

QString format_volume(double volume)
{
    // 2 prints as "2" and gains ".0", while 1.5 and 1e-05 stay as they are.
    QString text = QString::number(volume, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QStringList audio_block(const JobSettings& settings)
{
    if (settings.remove_audio.get())
        return {QStringLiteral("-an")};
    const QString codec = settings.audio_codec.get();
    const QString channels = settings.audio_channels.get();
    QStringList block{"-c:a", audio_encoder(codec),
                      "-b:a", encoded_bitrate(codec, settings.audio_bitrate.get(), channels),
                      "-ar",  encoded_sample_rate(codec, settings.sample_rate.get()),
                      "-ac",  channels};
    QStringList filters;
    // Loudness is normalised first; placed after the volume step it would level the chosen gain
    // out again.
    if (settings.normalize_audio.get())
        filters << QStringLiteral("loudnorm");
    const double volume = settings.audio_volume.get();
    if (volume != 1.0)
        filters << QStringLiteral("volume=") + format_volume(volume);
    if (!filters.isEmpty())
        block << QStringLiteral("-af") << filters.join(QLatin1Char(','));
    return block;
}

namespace {

// The place of an x264 speed name, fastest first (an unknown one counts as "fast").
int speed_rank(const QString& preset)
{
    const QStringList& order = encoder_presets(QStringLiteral("libx264"));
    const qsizetype rank = order.indexOf(preset);
    return static_cast<int>(rank < 0 ? order.indexOf(QStringLiteral("fast")) : rank);
}

// x264's CRF scale (0–51) onto the 0–63 scale of SVT-AV1 and VP9.
QString wide_crf(const QString& crf)
{
    return QString::number(qRound(crf.toDouble() * 63.0 / 51.0));
}

bool is_vaapi(const QString& encoder)
{
    return encoder.endsWith(QLatin1String("_vaapi"));
}

bool more_than_8_bits(const QString& pix_fmt)
{
    for (const char* depth : {"p9", "p10", "p12", "p14", "p16", "010", "012", "016"})
        if (pix_fmt.contains(QLatin1String(depth)))
            return true;
    return false;
}

}  // namespace

QStringList video_block(const VideoChoice& video)
{
    if (video.encoder == QLatin1String("libsvtav1")) {
        static const int svt_presets[] = {12, 11, 10, 9, 8, 6, 5, 4, 3};
        return {"-c:v", video.encoder,      "-preset", QString::number(svt_presets[speed_rank(video.preset)]),
                "-crf", wide_crf(video.crf)};
    }
    if (video.encoder == QLatin1String("libvpx-vp9")) {
        static const int cpu_used[] = {5, 5, 4, 4, 3, 2, 1, 1, 0};
        return {"-c:v",      video.encoder,
                "-deadline", "good",
                "-cpu-used", QString::number(cpu_used[speed_rank(video.preset)]),
                "-row-mt",   "1",
                "-crf",      wide_crf(video.crf),
                "-b:v",      "0"};
    }
    return {"-c:v", video.encoder, "-preset", video.preset, "-crf", video.crf};
}

QString output_pixel_format(const QString& encoder, const QString& source_pix_fmt)
{
    static const QStringList plain{"yuv420p", "yuvj420p", "nv12"};
    if (source_pix_fmt.isEmpty() || plain.contains(source_pix_fmt) || is_vaapi(encoder))
        return {};
    const QString codec = video_codec_of(encoder);
    const bool deep =
        (codec == QLatin1String("hevc") || codec == QLatin1String("av1")) && more_than_8_bits(source_pix_fmt);
    const QString wanted = deep ? QStringLiteral("yuv420p10le") : QStringLiteral("yuv420p");
    return wanted == source_pix_fmt ? QString() : wanted;
}

QStringList format_video_args(const JobSettings& settings, const VideoChoice& video)
{
    const FormatRules* rules = format_rules(settings.output_format.get());
    if (rules && !rules->hevc_tag.isEmpty() && video_codec_of(video.encoder) == QLatin1String("hevc"))
        return {"-tag:v", rules->hevc_tag};
    return {};
}

QStringList frame_rate_args(const JobSettings& settings, const VideoChoice& video)
{
    if (video.framerate == QLatin1String("Original"))
        return {};
    const FormatRules* rules = format_rules(settings.output_format.get());
    QStringList args;
    if (rules && rules->needs_constant_frames)
        args << "-fps_mode"
             << "cfr";
    return args << "-r" << video.framerate;
}

namespace {

// Rows shared by both builders up to the input; the source is made absolute so
// a name starting with "-" can never read as an option.
QStringList head(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video, const QString& source)
{
    QStringList v{ffmpeg, "-y"};
    if (is_vaapi(video.encoder))
        v << "-vaapi_device"
          << "/dev/dri/renderD128";
    v << clip_args(clip_range(settings));
    v << "-i" << QFileInfo(source).absoluteFilePath();
    return v;
}

// The chain with what the picture needs around it: even sizes first for a
// source of odd size that no scale changes, the upload to the device last.
QString picture_filters(const VideoChoice& video, const SourcePicture& picture, const QString& chain)
{
    QStringList filters;
    if (video.resolution == QLatin1String("Original") && (picture.width % 2 != 0 || picture.height % 2 != 0))
        filters << QStringLiteral("crop=trunc(iw/2)*2:trunc(ih/2)*2");
    if (!chain.isEmpty())
        filters << chain;
    if (is_vaapi(video.encoder))
        filters << QStringLiteral("format=nv12,hwupload");
    return filters.join(QLatin1Char(','));
}

void add_tail(QStringList& v, const JobSettings& settings, const VideoChoice& video, const SourcePicture& picture,
              const QString& filter_chain, bool remove_subtitles, const QString& output)
{
    v << video_block(video);
    const QString pix_fmt = output_pixel_format(video.encoder, picture.pix_fmt);
    if (!pix_fmt.isEmpty())
        v << "-pix_fmt" << pix_fmt;
    v << format_video_args(settings, video);
    v << audio_block(settings);
    const QString filters = picture_filters(video, picture, filter_chain);
    if (!filters.isEmpty())
        v << "-vf" << filters;
    v << frame_rate_args(settings, video);
    if (remove_subtitles)
        v << "-sn";
    v << output;
}

}  // namespace

QStringList build_single_file_vector(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video,
                                     const QString& source, const QString& filter_chain, const QString& output,
                                     const SourcePicture& picture)
{
    QStringList v = head(ffmpeg, settings, video, source);
    v << "-map"
      << "0:v:0?";
    if (!settings.remove_audio.get())
        v << "-map"
          << "0:a?";
    add_tail(v, settings, video, picture, filter_chain, settings.subtitle_mode.get() == QLatin1String("remove"),
             output);
    return v;
}

QStringList build_batch_vector(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video,
                               const QString& source, const SubtitleArgs& subtitles, const QString& output,
                               const SourcePicture& picture)
{
    QStringList v = head(ffmpeg, settings, video, source);
    v << subtitles.inputs;
    v << "-map"
      << "0:v:0?";
    if (!settings.remove_audio.get())
        v << "-map"
          << "0:a?";
    v << subtitles.stream_args;
    QStringList filters;
    if (video.resolution != QLatin1String("Original"))
        filters << QStringLiteral("scale=") + video.resolution;
    if (!subtitles.burn_filter.isEmpty())
        filters << subtitles.burn_filter;
    add_tail(v, settings, video, picture, filters.join(QLatin1Char(',')), subtitles.remove, output);
    return v;
}

QString running_command_line(const QStringList& vector)
{
    return QStringLiteral("Running FFmpeg command: ") + vector.join(QLatin1Char(' '));
}

}  // namespace korva
