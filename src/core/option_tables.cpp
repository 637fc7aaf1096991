/*
 * Supplies the texts that option lists offer and a few lookups on them. Most lists are literals,
 * while the delay and volume lists are worked out from the ranges in setting_ranges.h and so
 * follow any change there. Presets and container names come from static hash tables with a
 * fallback for unknown keys. Nothing here keeps state that changes between calls.
 */
#include "core/option_tables.h"

#include "core/setting_ranges.h"

#include <QHash>
#include <QLocale>

namespace korva {

QStringList hardware_targets()
{
    return {"CPU", "Nvidia GPU", "AMD GPU", "Intel GPU"};
}

QStringList output_formats()
{
    return {"mp4", "mkv", "webm", "mov", "avi", "flv"};
}

QStringList encoder_choices(const QString& os)
{
    // AV1 and VP9 stay on offer only where ffmpeg has them (the window takes out
    // what its ffmpeg lacks; a run refuses them before it starts).
    QStringList list{"libx264", "libx265", "libsvtav1", "libvpx-vp9"};
    // The name must match exactly; any other system gets just the four software encoders.
    if (os == QLatin1String("Windows"))
        list << "h264_nvenc"
             << "hevc_nvenc"
             << "h264_qsv"
             << "hevc_qsv"
             << "h264_amf"
             << "hevc_amf";
    else if (os == QLatin1String("Linux"))
        list << "h264_nvenc"
             << "hevc_nvenc"
             << "h264_vaapi"
             << "hevc_vaapi"
             << "h264_qsv"
             << "hevc_qsv";
    else if (os == QLatin1String("Darwin"))
        list << "h264_videotoolbox"
             << "hevc_videotoolbox";
    return list;
}

QStringList encoder_presets(const QString& encoder)
{
    // The lists run in different directions: this one from fastest to slowest, `qsv` from slowest
    // to fastest. The same index therefore does not mean the same speed for two encoders.
    static const QStringList x26x{"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                  "medium",    "slow",      "slower",   "veryslow"};
    static const QStringList amf_vaapi{"speed", "balanced", "quality"};
    static const QStringList qsv{"veryslow", "slower", "slow", "medium", "fast", "faster", "veryfast"};
    // Built once, on the first call. Each name encoder_choices() can return has a row here, so an
    // encoder added there needs one too, or it is offered "medium" alone.
    static const QHash<QString, QStringList> table{
        {"libx264", x26x},
        {"libx265", x26x},
        {"libsvtav1", x26x},   // mapped onto SVT-AV1's numbered presets
        {"libvpx-vp9", x26x},  // mapped onto VP9's speeds
        {"h264_nvenc", {"slow", "medium", "fast", "hp", "hq", "ll", "llhq", "llhp", "lossless"}},
        {"hevc_nvenc", {"slow", "medium", "fast", "p1", "p4", "p7", "lossless"}},
        {"h264_vaapi", amf_vaapi},
        {"hevc_vaapi", amf_vaapi},
        {"h264_amf", amf_vaapi},
        {"hevc_amf", amf_vaapi},
        {"h264_qsv", qsv},
        {"hevc_qsv", qsv},
        {"h264_videotoolbox", {"medium"}},
        {"hevc_videotoolbox", {"medium"}},
    };
    return table.value(encoder, QStringList{"medium"});
}

QStringList resolution_choices()
{
    // The first entry is a word, so code that splits an entry at the "x" has to handle it apart.
    return {"Original",  "7680x4320", "5120x2880", "3840x2160", "2560x1600",
            "2560x1440", "1920x1080", "1280x720",  "854x480"};
}

QStringList framerate_choices()
{
    return {"Original", "60", "59.94", "50", "30", "29.97", "25", "24"};
}

QStringList delay_choices()
{
    QStringList list;
    // Counts up from the lower end, so the upper end is listed only when a whole number of steps
    // reaches it: -10 to 10 by 3 would stop at 8. The step must be positive or the loop would not
    // end.
    for (int s = kDelayRange.whole_min(); s <= kDelayRange.whole_max(); s += kDelayStep)
        list << QString::number(s);
    return list;
}

QStringList audio_bitrate_options()
{
    return {"64k", "96k", "128k", "160k", "192k", "224k", "256k", "320k"};
}

QStringList audio_codec_choices()
{
    // To ffmpeg "copy" is no encoder: it keeps the audio stream as it is.
    return {"aac", "mp3", "opus", "copy"};
}

QStringList sample_rate_choices()
{
    return {"44100", "48000", "96000"};
}

QStringList audio_channel_choices()
{
    return {"1", "2", "6"};
}

namespace {

// 0.25 → "0.25", 2 → "2.0": a volume as the list shows it.
QString volume_text(double volume)
{
    // The shortest text that reads back as the same double, so a whole volume comes out without a
    // point and gets ".0" below.
    QString text = QString::number(volume, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace

QStringList audio_volume_choices()
{
    // The ends of the range, and every quarter between them.
    QStringList list{volume_text(kAudioVolumeRange.min)};
    // Strict comparisons keep the ends, which are added apart, from appearing twice. A range of
    // 0.1 to 1.1 would give 0.1, 0.25, 0.5, 0.75, 1.0, 1.1. Multiplying a counter by 0.25 is
    // exact, so no rounding error builds up.
    for (int quarters = 1; quarters * 0.25 < kAudioVolumeRange.max; ++quarters)
        if (quarters * 0.25 > kAudioVolumeRange.min)
            list << volume_text(quarters * 0.25);
    list << volume_text(kAudioVolumeRange.max);
    return list;
}

QStringList subtitle_modes()
{
    return {"none", "remove", "embed", "burn"};
}

QStringList upscale_modes()
{
    return {"none", "ffmpeg_basic", "ffmpeg_enhanced", "ai"};
}

QStringList upscale_ai_profiles()
{
    return {"fast (A)", "balanced (B)", "max quality (C)"};
}

QStringList upscale_ai_model_names()
{
    return {"RealESRGAN x4plus (4×)", "RealESRGAN x4plus Anime (4×)", "AnimeVideo v3 (2×)", "AnimeVideo v3 (3×)",
            "AnimeVideo v3 (4×)"};
}

QStringList video_preset_names()
{
    // Four families of seven sizes after "Custom" make 29 names, with "Nvidia GPU 480p" at index
    // 8. The last family is "Intel QSV", not the "Intel GPU" of hardware_targets(), so the two
    // lists cannot be matched by text.
    QStringList list{"Custom"};
    for (const char* family : {"CPU", "Nvidia GPU", "AMD GPU", "Intel QSV"})
        for (const char* size : {"480p", "720p", "1080p", "1440p", "4K", "5K", "8K"})
            list << QStringLiteral("%1 %2").arg(QLatin1String(family), QLatin1String(size));
    return list;
}

QString container_alias(const QString& format_name)
{
    // Only mov, matroska, mpegts and mpegvideo change; the other rows map to themselves. The whole
    // name must match, so a joined "matroska,webm" comes back as it is.
    static const QHash<QString, QString> map{
        {"mov", "mp4"}, {"matroska", "mkv"}, {"mpegts", "ts"}, {"mpegvideo", "mpg"}, {"webm", "webm"},
        {"avi", "avi"}, {"flv", "flv"},      {"3gp", "3gp"},   {"wmv", "wmv"},
    };
    return map.value(format_name, format_name);
}

QStringList split_word_list(const QString& text, bool lower_case)
{
    // Order and duplicates are kept: " A, ,b," lower-cased gives "a" and "b".
    QStringList words;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString word = piece.trimmed();
        if (!word.isEmpty())
            words << (lower_case ? word.toLower() : word);
    }
    return words;
}

}  // namespace korva
