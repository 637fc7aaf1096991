/*
 * Keeps one record per file of a folder run behind a mutex, so the encoding side can fill it while
 * others read.
 */
#include "core/folder_run_results.h"

namespace korva {

void FolderRunResults::start(const std::vector<QString>& sources)
{
    const QMutexLocker lock(&mutex_);
    results_.clear();
    // A file's position in `sources` is the index that set() and mark_input_deleted() expect.
    for (const QString& source : sources)
        results_.push_back({source, Outcome::Pending, std::nullopt, false, {}});
}

void FolderRunResults::set(size_t index, Outcome outcome, const std::optional<QString>& output, const QString& cause)
{
    const QMutexLocker lock(&mutex_);
    // An index beyond the list is ignored.
    if (index >= results_.size())
        return;
    results_[index].outcome = outcome;
    results_[index].output = output;
    results_[index].cause = cause;
}

void FolderRunResults::mark_input_deleted(size_t index)
{
    const QMutexLocker lock(&mutex_);
    if (index < results_.size())
        results_[index].input_deleted = true;
}

std::vector<FileResult> FolderRunResults::results() const
{
    const QMutexLocker lock(&mutex_);
    // Copied under the lock, so callers can loop without holding it.
    return results_;
}

}  // namespace korva
