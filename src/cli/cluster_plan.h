#pragma once

#include "cli/cli_options.h"
#include "cli/command_table.h"
#include "cli/plan_file.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace korva {
struct JobSettings;
}

namespace korva::cli {

// What `korva-encoder-cli plan --out PLAN.jsonl [OPTION]... [FILE]...` was given.
struct PlanArgs {
    CliOptions options;  // a run's options
    std::optional<QString> out;
};

// Its options (a run's and --out) and help, for the command table.
CommandLine plan_line(PlanArgs& args);
QString plan_help(const CommandLine& line);

// Writes the plan; answers the exit status.
int plan(PlanArgs& args);

}  // namespace korva::cli
