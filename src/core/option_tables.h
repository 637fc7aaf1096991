#pragma once

#include <QString>
#include <QStringList>

namespace korva {

// Fixed choice lists and tables that belong to the job options.

QStringList hardware_targets();
QStringList output_formats();
// "libx264", "libx265", then the hardware encoders this system's ffmpeg builds usually offer.
QStringList encoder_choices(const QString& os);
// Speed presets an encoder offers; an unknown encoder gets just "medium".
QStringList encoder_presets(const QString& encoder);
QStringList resolution_choices();
QStringList framerate_choices();
QStringList delay_choices();
QStringList audio_bitrate_options();
QStringList audio_codec_choices();
QStringList sample_rate_choices();
QStringList audio_channel_choices();
QStringList audio_volume_choices();
QStringList subtitle_modes();
QStringList upscale_modes();
QStringList upscale_ai_profiles();
QStringList upscale_ai_model_names();
// "Custom", then family × size, e.g. "CPU 480p" … "Intel QSV 8K".
QStringList video_preset_names();

// History name of a container: "matroska" → "mkv"; unknown names come back unchanged.
QString container_alias(const QString& format_name);

// Comma-separated word list: split, trim, drop empties; lower-cased when asked.
QStringList split_word_list(const QString& text, bool lower_case);

}  // namespace korva
