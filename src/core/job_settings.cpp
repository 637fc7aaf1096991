#include "core/job_settings.h"

#include "core/option_tables.h"

namespace korva {

QStringList JobSettings::split_word_list_of(const TextSetting& s, bool lower)
{
    return split_word_list(s.get(), lower);
}

void update_available_presets(JobSettings& settings, const QString& encoder)
{
    const QStringList presets = encoder_presets(encoder);
    settings.preset.set_choices(presets);
    if (!presets.contains(settings.preset.get()))
        settings.preset.set(presets.first());
}

}  // namespace korva
