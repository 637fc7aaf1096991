#pragma once

#include "cli/command_table.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace korva::cli {

// The array index a scheduler gave this task: SLURM_ARRAY_TASK_ID,
// JOB_COMPLETION_INDEX (Kubernetes Indexed Jobs), PARALLEL_SEQ − 1 (GNU
// parallel counts from 1) or AWS_BATCH_JOB_ARRAY_INDEX, the first one set.
std::optional<int> scheduler_index(const QProcessEnvironment& environment);

// `path` with the first matching FROM prefix of `maps` ("FROM=TO") turned into TO.
QString map_path(const QString& path, const QStringList& maps);

// What `korva-encoder-cli run-item PLAN.jsonl [INDEX] [--offset N] [--path-map FROM=TO]... [--debug]` was given.
struct RunItemArgs {
    QStringList positional;  // PLAN.jsonl [INDEX]
    QStringList maps;        // --path-map FROM=TO, in order
    int offset = 0;
    bool debug = false;
};

// Its options and help, for the command table; run_item encodes the item and
// writes its result, answering the exit status.
CommandLine run_item_line(RunItemArgs& args);
QString run_item_help(const CommandLine& line);
int run_item(RunItemArgs& args);

// What `korva-encoder-cli merge PLAN.jsonl [--report FILE] [--retry-list] [--path-map FROM=TO]...` was given.
struct MergeArgs {
    QStringList positional;  // PLAN.jsonl
    QStringList maps;
    std::optional<QString> report;
    bool retry_list = false;
};

CommandLine merge_line(MergeArgs& args);
QString merge_help(const CommandLine& line);
int merge(MergeArgs& args);

}  // namespace korva::cli
