/*
 * Builds the ffmpeg argument lists for taking a source apart into frames and audio and for
 * encoding the upscaled frames. Extraction and final encode share one frame pattern, so the
 * numbered names written are those looked for later.
 */
#include "encode/ai_commands.h"

#include "core/job_settings.h"

#include <QDir>

namespace korva {

QString ai_frame_pattern(const QString& folder)
{
    // Escaping comes before the file name is added, whose own % must stay single: "/a/50%" gives
    // "/a/50%%/frame_%08d.png".
    QString escaped = folder;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QDir(escaped).filePath(QStringLiteral("frame_%08d.png"));
}

QStringList ai_extract_frames_vector(const QString& ffmpeg, const ClipRange& clip, const QString& source,
                                     const QString& prefilter, const QString& frames_folder)
{
    QStringList v{ffmpeg, "-y"};
    // Placed before -i, the clip arguments act on the input; the audio extraction does the same,
    // so both cover one range and the final encode needs no clip.
    v << clip_args(clip) << "-i" << source;
    if (!prefilter.isEmpty())
        v << "-vf" << prefilter;
    v << ai_frame_pattern(frames_folder);
    return v;
}

QStringList ai_extract_audio_vector(const QString& ffmpeg, const ClipRange& clip, const QString& source,
                                    const QString& audio)
{
    QStringList v{ffmpeg, "-y"};
    v << clip_args(clip) << "-i" << source << "-vn"
      << "-c:a"
      << "copy" << audio;
    return v;
}

QStringList ai_final_encode_vector(const QString& ffmpeg, const JobSettings& settings, const VideoChoice& video,
                                   const AiFinalInputs& inputs, const QString& output)
{
    // Images carry no timing, so the rate must precede their -i or ffmpeg assumes 25.
    QStringList v{ffmpeg, "-y", "-framerate", inputs.rate, "-i", ai_frame_pattern(inputs.frames_folder)};
    if (!inputs.audio.isEmpty())
        v << "-i" << inputs.audio << "-map"
          << "0:v:0"
          << "-map"
          << "1:a:0";
    else
        v << "-map"
          << "0:v:0";
    const QString pix_fmt = output_pixel_format(video.encoder, inputs.pixel_format);
    v << video_block(video) << "-pix_fmt" << (pix_fmt.isEmpty() ? inputs.pixel_format : pix_fmt);
    v << format_video_args(settings, video);
    // This resizes frames already upscaled; "Original" therefore keeps the upscaled size, not the
    // source's.
    if (video.resolution != QLatin1String("Original"))
        v << "-vf" << QStringLiteral("scale=") + video.resolution;
    v << audio_block(settings);
    v << frame_rate_args(settings, video);
    if (settings.subtitle_mode.get() == QLatin1String("remove"))
        v << "-sn";
    v << output;
    return v;
}

}  // namespace korva
