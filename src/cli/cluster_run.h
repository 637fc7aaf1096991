#pragma once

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

// `korva-encoder-cli run-item PLAN.jsonl [INDEX] [--path-map FROM=TO]... [--debug]`
int run_item_command(const QStringList& arguments);

// `korva-encoder-cli merge PLAN.jsonl [--report FILE] [--retry-list]`
int merge_command(const QStringList& arguments);

}  // namespace korva::cli
