#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

#include <vector>

namespace korva::cli {

// Slurm refuses an array task id above MaxArraySize − 1, which is 1000 on a
// cluster left at its defaults: a plan is submitted in arrays of at most this
// many tasks, each with the offset that turns its task ids into item indexes.
inline constexpr int ARRAY_CHUNK = 1000;

struct ArrayChunk {
    int offset = 0;    // item index = offset + task id
    QList<int> tasks;  // task ids, each below ARRAY_CHUNK
};

// The item indexes (ascending) grouped by chunk, leaving out chunks without any.
std::vector<ArrayChunk> array_chunks(const QList<int>& indexes);

// The `--array` value and `run-item` arguments of each chunk of a plan of
// `items` items: "0-999" with no argument, then "0-249" with "--offset 1000"…
struct ArraySubmission {
    QString array;
    QString offset_arguments;  // empty for the first chunk
};
std::vector<ArraySubmission> plan_submissions(int items);

// The lines of `merge --retry-list`: for each chunk with something to run
// again, its task ids comma-separated, then " --offset N" past the first chunk.
QStringList retry_lines(const QList<int>& indexes);

}  // namespace korva::cli
