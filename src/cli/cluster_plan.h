#pragma once

#include "cli/plan_file.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace korva {
struct JobSettings;
}

namespace korva::cli {

// The settings by name, and back; a name that is not a setting is passed over.
QJsonObject settings_snapshot(const JobSettings& settings);
void apply_snapshot(const QJsonObject& snapshot, JobSettings& settings);

// `korva-encoder-cli plan --out PLAN.jsonl [OPTION]... [FILE]...`
int plan_command(const QStringList& arguments, const std::vector<bool>& unreadable);

}  // namespace korva::cli
