#include "encode/command_builder.h"

#include "core/job_settings.h"
#include "encode/audio_choice.h"

#include <QFileInfo>

namespace korva {

VideoChoice VideoChoice::read(const JobSettings& settings)
{
    return {settings.encoder.get(), settings.preset.get(), settings.resolution.get(), settings.framerate.get(),
            QString::number(settings.quality.get())};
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
    if (settings.normalize_audio.get())
        filters << QStringLiteral("loudnorm");
    const double volume = settings.audio_volume.get();
    if (volume != 1.0)
        filters << QStringLiteral("volume=") + format_volume(volume);
    if (!filters.isEmpty())
        block << QStringLiteral("-af") << filters.join(QLatin1Char(','));
    return block;
}

QStringList video_block(const VideoChoice& video)
{
    return {"-c:v", video.encoder, "-preset", video.preset, "-crf", video.crf};
}

namespace {

// Rows shared by both builders up to the input; the source is made absolute so
// a name starting with "-" can never read as an option.
QStringList head(const QString& ffmpeg, const JobSettings& settings, const QString& source)
{
    QStringList v{ffmpeg, "-y"};
    v << clip_args(clip_range(settings));
    v << "-i" << QFileInfo(source).absoluteFilePath();
    return v;
}

void add_tail(QStringList& v, const JobSettings& settings, const VideoChoice& video, const QString& filter_chain,
              bool remove_subtitles, const QString& output)
{
    v << video_block(video);
    v << audio_block(settings);
    if (!filter_chain.isEmpty())
        v << "-vf" << filter_chain;
    if (video.framerate != QLatin1String("Original"))
        v << "-r" << video.framerate;
    if (remove_subtitles)
        v << "-sn";
    v << output;
}

}  // namespace

QStringList build_single_file_vector(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video,
                                     const QString& source, const QString& filter_chain, const QString& output)
{
    QStringList v = head(ffmpeg, settings, source);
    v << "-map"
      << "0:v:0?";
    if (!settings.remove_audio.get())
        v << "-map"
          << "0:a?";
    add_tail(v, settings, video, filter_chain, settings.subtitle_mode.get() == QLatin1String("remove"), output);
    return v;
}

QStringList build_batch_vector(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video,
                               const QString& source, const SubtitleArgs& subtitles, const QString& output)
{
    QStringList v = head(ffmpeg, settings, source);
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
    add_tail(v, settings, video, filters.join(QLatin1Char(',')), subtitles.remove, output);
    return v;
}

QString running_command_line(const QStringList& vector)
{
    return QStringLiteral("Running FFmpeg command: ") + vector.join(QLatin1Char(' '));
}

}  // namespace korva
