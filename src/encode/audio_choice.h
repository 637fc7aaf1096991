#pragma once

#include <QString>
#include <QStringList>

namespace korva {

struct JobSettings;

// How the audio choice becomes ffmpeg's audio arguments. Opus has rules of its
// own: ffmpeg's built-in Opus encoder is experimental (ffmpeg refuses it unless
// told "-strict -2"), so Opus is encoded by libopus, which takes only some
// sample rates and bit rates.

// The encoder ffmpeg is asked for: "opus" → "libopus"; any other codec as chosen.
QString audio_encoder(const QString& codec);

// The sample rate asked for: the chosen one, except that Opus, which takes only
// 48, 24, 16, 12 or 8 kHz, encodes any other rate at 48 kHz (Opus codes at
// 48 kHz inside whatever it is given, so nothing is lost).
QString encoded_sample_rate(const QString& codec, const QString& rate);

// The bit rate asked for: the chosen one, except that Opus takes at most
// 256 kb/s per channel ("320k" in mono → "256k").
QString encoded_bitrate(const QString& codec, const QString& bitrate, const QString& channels);

// Whether the settings encode Opus audio (Opus chosen and audio kept).
bool encodes_opus(const JobSettings& settings);

// Log lines for where the encode departs from the audio choice (a sample rate
// or bit rate Opus cannot take); none when it follows the choice.
QStringList audio_choice_notes(const JobSettings& settings);

}  // namespace korva
