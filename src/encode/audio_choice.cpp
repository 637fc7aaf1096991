#include "encode/audio_choice.h"

#include "core/job_settings.h"

namespace korva {

namespace {

bool is_opus(const QString& codec)
{
    return codec == QLatin1String("opus");
}

// "96k" → 96000, "128000" → 128000; 0 for anything else.
qint64 bits_per_second(const QString& text)
{
    // Trimming and lowercasing make " 96K " read as 96000.
    const QString t = text.trimmed().toLower();
    bool ok = false;
    if (t.endsWith(QLatin1Char('k'))) {
        const qint64 kilo = t.chopped(1).toLongLong(&ok);
        return ok && kilo > 0 ? kilo * 1000 : 0;
    }
    const qint64 bits = t.toLongLong(&ok);
    return ok && bits > 0 ? bits : 0;
}

constexpr qint64 kOpusMaxPerChannel = 256000;

}  // namespace

QString audio_encoder(const QString& codec)
{
    return is_opus(codec) ? QStringLiteral("libopus") : codec;
}

QString encoded_sample_rate(const QString& codec, const QString& rate)
{
    if (!is_opus(codec))
        return rate;
    static const QStringList opus_rates{"48000", "24000", "16000", "12000", "8000"};
    // "44100" is not in the list, so it becomes "48000"; a listed rate comes back without
    // surrounding spaces.
    return opus_rates.contains(rate.trimmed()) ? rate.trimmed() : QStringLiteral("48000");
}

QString encoded_bitrate(const QString& codec, const QString& bitrate, const QString& channels)
{
    if (!is_opus(codec))
        return bitrate;
    const qint64 bits = bits_per_second(bitrate);
    bool ok = false;
    const int count = channels.trimmed().toInt(&ok);
    // A bit rate or channel count that cannot be read leaves the text untouched. With "600k" and
    // "2", 600000 exceeds 256000 * 2 = 512000, so the result is "512k"; "512k" itself passes
    // unchanged.
    if (bits == 0 || !ok || count <= 0 || bits <= kOpusMaxPerChannel * count)
        return bitrate;
    return QStringLiteral("%1k").arg(kOpusMaxPerChannel * count / 1000);
}

bool encodes_opus(const JobSettings& settings)
{
    return !settings.remove_audio.get() && is_opus(settings.audio_codec.get());
}

QStringList audio_choice_notes(const JobSettings& settings)
{
    // With audio removed or another codec nothing is adjusted, so there is nothing to report.
    if (!encodes_opus(settings))
        return {};
    const QString codec = settings.audio_codec.get();
    QStringList notes;
    const QString rate = settings.sample_rate.get();
    const QString encoded_rate = encoded_sample_rate(codec, rate);
    if (encoded_rate != rate)
        notes << QStringLiteral("ℹ️ Opus takes 48, 24, 16, 12 or 8 kHz, not %1 Hz: the audio is encoded at %2 Hz.")
                     .arg(rate, encoded_rate);
    const QString bitrate = settings.audio_bitrate.get();
    const QString channels = settings.audio_channels.get();
    const QString encoded_rate_bits = encoded_bitrate(codec, bitrate, channels);
    if (encoded_rate_bits != bitrate)
        notes << QStringLiteral("ℹ️ Opus takes at most 256k per channel, not %1 for %2 channel(s): the audio is "
                                "encoded at %3.")
                     .arg(bitrate, channels, encoded_rate_bits);
    return notes;
}

}  // namespace korva
