/*
 * Answers whether a set of job choices fits its output format, and words the refusal when it does
 * not. One constant table drives both the tests and the advice in the messages, so a changed row
 * changes what is refused and what is suggested together. The check goes from format to video
 * codec, audio and subtitles and stops at the first problem, so a user sees one sentence at a
 * time. Encoder names are first reduced to the codec they make, because the table knows codecs
 * only.
 */
#include "encode/format_rules.h"

#include "core/job_settings.h"

#include <vector>

namespace korva {

namespace {

// Tried with this program's encoders and read back by other programs' demuxers
// and decoders: what ffmpeg writes and ordinary players read.
const std::vector<FormatRules>& table()
{
    // Built on first use and kept until the program ends, which is what lets `format_rules` hand
    // out pointers into it. The values follow the field order of `FormatRules`, and the row order
    // is the order in which messages name the formats.
    static const std::vector<FormatRules> rules{
        {"mp4", {"h264", "hevc", "av1", "vp9"}, {"aac", "mp3", "opus", "copy"}, "mov_text", false, "hvc1"},
        {"mkv", {"h264", "hevc", "av1", "vp9"}, {"aac", "mp3", "opus", "copy"}, "srt", true, ""},
        {"webm", {"av1", "vp9"}, {"opus"}, "webvtt", true, ""},
        {"mov", {"h264", "hevc"}, {"aac", "mp3", "copy"}, "mov_text", false, "hvc1"},
        {"avi", {"h264", "hevc"}, {"aac", "mp3", "copy"}, "", true, "H265"},
        {"flv", {"h264"}, {"aac", "mp3", "copy"}, "", true, ""},
    };
    return rules;
}

QString codec_name(const QString& codec)
{
    if (codec == QLatin1String("h264"))
        return QStringLiteral("H.264");
    if (codec == QLatin1String("hevc"))
        return QStringLiteral("H.265 (HEVC)");
    if (codec == QLatin1String("av1"))
        return QStringLiteral("AV1");
    if (codec == QLatin1String("vp9"))
        return QStringLiteral("VP9");
    if (codec == QLatin1String("aac"))
        return QStringLiteral("AAC");
    if (codec == QLatin1String("mp3"))
        return QStringLiteral("MP3");
    if (codec == QLatin1String("opus"))
        return QStringLiteral("Opus");
    if (codec == QLatin1String("copy"))
        return QStringLiteral("Copied");
    // A name not listed above is shown as it was given.
    return codec;
}

// "mp4, mkv or webm".
QString one_of(const QStringList& names)
{
    // A single name comes back alone and an empty list as an empty string, so `last()` is never
    // called on an empty list.
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + names.last();
}

// The formats whose `list` holds `codec` (every format when `codec` is empty).
QString formats_holding(const QString& codec, QStringList FormatRules::*list)
{
    // `list` selects the video or the audio column. For "opus" in the audio column the answer is
    // "mp4, mkv or webm".
    QStringList names;
    for (const FormatRules& rules : table())
        if (codec.isEmpty() || (rules.*list).contains(codec))
            names << rules.format;
    return one_of(names);
}

QString formats_with_subtitles()
{
    QStringList names;
    for (const FormatRules& rules : table())
        if (!rules.subtitle_codec.isEmpty())
            names << rules.format;
    return one_of(names);
}

QString audio_problem(const JobSettings& s, const FormatRules& rules)
{
    if (s.remove_audio.get())
        return {};
    const QString codec = s.audio_codec.get();
    // Copying counts as a codec choice here: "copy" with webm is refused, and the message offers
    // mp4, mkv, mov, avi or flv.
    if (!rules.audio.contains(codec))
        return QStringLiteral("%1 audio cannot be stored in %2 files: choose %3 as the format, or another audio codec")
            .arg(codec_name(codec), rules.format, formats_holding(codec, &FormatRules::audio));
    // Volume and normalisation change decoded samples, while copied audio is passed on without
    // being decoded.
    if (codec == QLatin1String("copy") && (s.normalize_audio.get() || s.audio_volume.get() != 1.0))
        return QStringLiteral("copied audio stays as it is, so it cannot be normalised or made louder or softer: "
                              "choose an audio codec, or leave the volume at 1.0 and normalisation off");
    // `toInt` gives 0 for text that is not a number, so such a channel choice passes this limit
    // and the MP3 limits below.
    if (codec == QLatin1String("aac") && rules.format == QLatin1String("avi") && s.audio_channels.get().toInt() > 2)
        return QStringLiteral("AAC audio in avi files plays only in mono or stereo, not with %1 channels: choose 1 "
                              "or 2, or mkv, mp4 or mov as the format")
            .arg(s.audio_channels.get());
    if (codec == QLatin1String("mp3")) {
        if (s.sample_rate.get().toInt() > 48000)
            return QStringLiteral("MP3 audio takes at most 48000 Hz, not %1 Hz: choose 44100 or 48000, or another "
                                  "audio codec")
                .arg(s.sample_rate.get());
        if (s.audio_channels.get().toInt() > 2)
            return QStringLiteral("MP3 audio takes at most 2 channels, not %1: choose 1 or 2, or another audio codec")
                .arg(s.audio_channels.get());
    }
    return {};
}

}  // namespace

const FormatRules* format_rules(const QString& format)
{
    // The table's names are lower case, so " MP4 " finds the "mp4" row.
    const QString name = format.trimmed().toLower();
    for (const FormatRules& rules : table())
        if (rules.format == name)
            return &rules;
    return nullptr;
}

QString video_codec_of(const QString& encoder)
{
    // The prefix covers the hardware encoders, such as h264_nvenc; the software encoder has a name
    // of its own. The other codecs follow the same pattern.
    if (encoder == QLatin1String("libx264") || encoder.startsWith(QLatin1String("h264_")))
        return QStringLiteral("h264");
    if (encoder == QLatin1String("libx265") || encoder.startsWith(QLatin1String("hevc_")))
        return QStringLiteral("hevc");
    if (encoder == QLatin1String("libsvtav1") || encoder.startsWith(QLatin1String("av1_")))
        return QStringLiteral("av1");
    if (encoder == QLatin1String("libvpx-vp9") || encoder.startsWith(QLatin1String("vp9_")))
        return QStringLiteral("vp9");
    return {};
}

const QStringList& optional_encoders()
{
    static const QStringList encoders{"libsvtav1", "libvpx-vp9"};
    return encoders;
}

void keep_encoders_ffmpeg_has(JobSettings& settings, const QStringList& ffmpeg_encoders)
{
    QStringList kept;
    // Encoders that are not optional stay even when the listing lacks them. The choices are
    // gathered in a new list because the loop is still reading the old one.
    for (const QString& encoder : settings.encoder.choices())
        if (!optional_encoders().contains(encoder) || ffmpeg_encoders.contains(encoder) ||
            encoder == settings.encoder.get())
            kept << encoder;
    settings.encoder.set_choices(kept);
}

QString combination_problem(const JobSettings& s)
{
    const FormatRules* rules = format_rules(s.output_format.get());
    if (!rules)
        return QStringLiteral("%1 is not an output format this program writes: choose %2")
            .arg(s.output_format.get(), formats_holding({}, &FormatRules::video));
    // An encoder of unknown codec gives an empty name and passes the video test; the audio and
    // subtitle tests still apply to it.
    const QString codec = video_codec_of(s.encoder.get());
    if (!codec.isEmpty() && !rules->video.contains(codec))
        return QStringLiteral("%1 video cannot be stored in %2 files: choose %3 as the format, or another encoder")
            .arg(codec_name(codec), rules->format, formats_holding(codec, &FormatRules::video));
    const QString audio = audio_problem(s, *rules);
    if (!audio.isEmpty())
        return audio;
    // Only "embed" needs a subtitle stream in the output, so other modes pass with avi and flv,
    // whose subtitle codec is empty.
    if (s.subtitle_mode.get() == QLatin1String("embed") && rules->subtitle_codec.isEmpty())
        return QStringLiteral("%1 files cannot hold subtitle streams: choose burn to draw the subtitles into the "
                              "picture, or %2 as the format")
            .arg(rules->format, formats_with_subtitles());
    return {};
}

}  // namespace korva
