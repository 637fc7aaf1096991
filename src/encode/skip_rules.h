#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace korva {

struct JobSettings;
struct ProbeSummary;

// What the skip rules look at in a source.
struct SkipFacts {
    QString codec;
    int width = 0;
    int height = 0;
    qint64 bitrate = 0;  // the container's overall bit rate; 0 when it tells none, which counts as low

    static SkipFacts of(const ProbeSummary& summary);
    // From the probe snapshot a queue item keeps; nothing when that probe failed.
    static std::optional<SkipFacts> of_snapshot(const QVariantMap& snapshot);
};

// One rule's part in a verdict: its setting's name, whether it is on, and
// whether the source matches it.
struct SkipRuleVerdict {
    QString name;
    bool on = false;
    bool matched = false;
};

struct SkipVerdict {
    std::vector<SkipRuleVerdict> rules;  // every rule, in the order the details window lists them
    bool skip = false;
};

// The skip rules, judged from one table that the run, the plan and the details
// window all read: a source is skipped only when at least one rule is on and
// it matches every rule that is on. A source that could not be probed matches
// none (it is never skipped: its encode fails on its own).
SkipVerdict judge_skip(const std::optional<SkipFacts>& facts, const QString& target_resolution,
                       const JobSettings& settings);

// judge_skip's answer for a probed source.
bool should_skip_encoding(const ProbeSummary& info, const QString& target_resolution, const JobSettings& settings);

}  // namespace korva
