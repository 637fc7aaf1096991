/*
 * Decides whether a source can be left as it is, from its codec, size and bit rate. These facts
 * come from a fresh probe or from a stored snapshot, and both kinds pass through judge_skip, so
 * the same rules apply to either. The verdict also lists how each rule fared, not just the final
 * answer.
 */
#include "encode/skip_rules.h"

#include "core/job_settings.h"
#include "media/probe.h"

namespace korva {

namespace {

// Below this overall bit rate a source is "low" (bits per second).
constexpr qint64 LOW_BITRATE = 1500000;

struct SkipRule {
    // A pointer to the member, not a value, so the constant table can be applied to whichever
    // JobSettings is being judged.
    OnOffSetting JobSettings::*setting;
    bool (*matches)(const SkipFacts& facts, const QString& target_resolution);
};

const SkipRule RULES[] = {
    {&JobSettings::skip_if_hevc, [](const SkipFacts& f, const QString&) { return f.codec == QLatin1String("hevc"); }},
    {&JobSettings::skip_if_low_bitrate, [](const SkipFacts& f, const QString&) { return f.bitrate < LOW_BITRATE; }},
    {&JobSettings::skip_if_same_resolution,
     [](const SkipFacts& f, const QString& target) {
         // An unknown size never matches, not even for "Original", which otherwise accepts any
         // size.
         return f.width > 0 && f.height > 0 &&
                (target == QLatin1String("Original") || target == QStringLiteral("%1x%2").arg(f.width).arg(f.height));
     }},
};

}  // namespace

SkipFacts SkipFacts::of(const ProbeSummary& summary)
{
    return {summary.codec, summary.width, summary.height, summary.bitrate};
}

std::optional<SkipFacts> SkipFacts::of_snapshot(const QVariantMap& snapshot)
{
    // The snapshot shows "?" for what the probe could not tell; "?x?" when it failed.
    const QStringList size = snapshot.value(QStringLiteral("res")).toString().split(QLatin1Char('x'));
    bool width_ok = false;
    bool height_ok = false;
    SkipFacts facts;
    // A missing part reads as an empty string and fails the conversion, so "?x?" and an empty
    // entry both end in nullopt below.
    facts.width = size.value(0).toInt(&width_ok);
    facts.height = size.value(1).toInt(&height_ok);
    if (size.size() != 2 || !width_ok || !height_ok)
        return std::nullopt;
    facts.codec = snapshot.value(QStringLiteral("codec")).toString();
    // A bit rate that is not a number becomes 0, which the low bit rate rule counts as low.
    bool kbps_ok = false;
    const qint64 kbps = snapshot.value(QStringLiteral("bitrate_k")).toString().trimmed().toLongLong(&kbps_ok);
    // Whole kilobits, rounded down: below 1500 exactly when the bit rate was below 1.5 Mbit/s.
    facts.bitrate = kbps_ok ? kbps * 1000 : 0;
    return facts;
}

SkipVerdict judge_skip(const std::optional<SkipFacts>& facts, const QString& target_resolution,
                       const JobSettings& settings)
{
    SkipVerdict verdict;
    bool any_on = false;
    bool all_match = true;
    for (const SkipRule& rule : RULES) {
        const OnOffSetting& setting = settings.*rule.setting;
        const bool on = setting.get();
        // The order matters: facts must be tested before they are dereferenced. Without facts an
        // enabled rule does not match, so the file is not skipped.
        const bool matched = on && facts && rule.matches(*facts, target_resolution);
        verdict.rules.push_back({setting.name(), on, matched});
        any_on = any_on || on;
        all_match = all_match && (!on || matched);
    }
    // The enabled rules must all match: with the HEVC and low bit rate rules on, an HEVC source at
    // 4 Mbit/s is still encoded. any_on is needed because all_match stays true when no rule is on.
    verdict.skip = any_on && all_match;
    return verdict;
}

bool should_skip_encoding(const ProbeSummary& info, const QString& target_resolution, const JobSettings& settings)
{
    return judge_skip(SkipFacts::of(info), target_resolution, settings).skip;
}

}  // namespace korva
