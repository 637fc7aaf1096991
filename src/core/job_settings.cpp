#include "core/job_settings.h"

#include "core/option_tables.h"

#include <QJsonValue>

namespace korva {

// Splits the current text on each call and caches nothing, so the skip lists follow an edit at
// once.
QStringList JobSettings::split_word_list_of(const TextSetting& s, bool lower)
{
    return split_word_list(s.get(), lower);
}

void update_available_presets(JobSettings& settings, const QString& encoder)
{
    // The choices are replaced before the value is checked, so a fallback value is already among
    // them when it is set. With "fast" selected, a list that contains "fast" leaves it alone, and
    // a list without it selects its first entry. The list must not be empty for that fallback,
    // because first() needs at least one element.
    const QStringList presets = encoder_presets(encoder);
    settings.preset.set_choices(presets);
    if (!presets.contains(settings.preset.get()))
        settings.preset.set(presets.first());
}

QJsonObject settings_snapshot(const JobSettings& settings)
{
    QJsonObject snapshot;
    for (const Setting* setting : settings.all())
        snapshot.insert(setting->name(), QJsonValue::fromVariant(setting->value()));
    return snapshot;
}

void apply_snapshot(const QJsonObject& snapshot, JobSettings& settings)
{
    // In creation order, so a setting whose choices follow another (the speed
    // list follows the encoder) gets its own value last.
    for (Setting* setting : settings.all())
        if (snapshot.contains(setting->name()))
            setting->set_value(snapshot.value(setting->name()).toVariant());
}

}  // namespace korva
