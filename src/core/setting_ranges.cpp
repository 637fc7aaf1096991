/*
 * Checks numeric settings against the shared ranges, with the setting's name as the only link
 * between the two. An empty text means no objection, both for one setting and for a whole set.
 */
#include "core/setting_ranges.h"

#include "core/job_settings.h"

namespace korva {

const NumberRange* range_of(const QString& name)
{
    // A setting whose name has no row here is accepted with any value, so a renamed setting needs
    // its row renamed too.
    static const struct {
        const char* name;
        const NumberRange* range;
    } table[] = {
        {"quality", &kQualityRange},
        {"delay", &kDelayRange},
        {"audio_volume", &kAudioVolumeRange},
        {"clip_start", &kClipTimeRange},
        {"clip_end", &kClipTimeRange},
        {"max_retries", &kMaxRetriesRange},
        {"parallel_jobs", &kParallelJobsRange},
        {"watch_settle_seconds", &kWatchSettleRange},
        {"watch_rescan_seconds", &kWatchRescanRange},
    };
    for (const auto& row : table)
        if (name == QLatin1String(row.name))
            return row.range;
    return nullptr;
}

QString range_problem(const Setting& setting)
{
    const NumberRange* range = range_of(setting.name());
    if (!range)
        return {};
    // NaN fails both comparisons in contains(), so it is reported as out of range.
    const double value = setting.value().toDouble();
    if (range->contains(value))
        return {};
    // Without an upper end the message must not quote infinity: a negative clip_start reads
    // "clip_start must be 0 or more".
    if (!range->bounded())
        return QStringLiteral("%1 must be %2 or more (got %3)")
            .arg(setting.name(), QString::number(range->min), setting.text());
    return QStringLiteral("%1 must be between %2 and %3 (got %4)")
        .arg(setting.name(), QString::number(range->min), QString::number(range->max), setting.text());
}

QString first_range_problem(const JobSettings& settings)
{
    for (const Setting* setting : settings.all()) {
        const QString problem = range_problem(*setting);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

}  // namespace korva
