#pragma once

#include <QVariantMap>

namespace korva {

struct JobSettings;

// The settings shown for a queued item, taken now.
QVariantMap _snapshot_plan(const JobSettings& settings);

}  // namespace korva
