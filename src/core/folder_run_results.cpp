/*
 * Keeps one result per source file of a folder run, with a mutex around each access so that one
 * thread can record while another reads. start() lays out the entries as pending, and their order
 * fixes the index that later updates must use.
 */
#include "core/folder_run_results.h"

namespace korva {

QString outcome_name(FileResult::Outcome outcome)
{
    switch (outcome) {
    case FileResult::Outcome::Pending: return QStringLiteral("pending");
    case FileResult::Outcome::Done: return QStringLiteral("done");
    case FileResult::Outcome::Skipped: return QStringLiteral("skipped");
    case FileResult::Outcome::Failed: return QStringLiteral("failed");
    case FileResult::Outcome::ExistingOutput: return QStringLiteral("existing output");
    case FileResult::Outcome::NotVerified: return QStringLiteral("not verified");
    }
    return QString();
}

void FolderRunResults::start(const std::vector<QString>& sources)
{
    const QMutexLocker lock(&mutex_);
    results_.clear();
    for (const QString& source : sources)
        results_.push_back({source, FileResult::Outcome::Pending, std::nullopt, false, {}});
}

void FolderRunResults::set(size_t index, FileResult::Outcome outcome, const std::optional<QString>& output,
                           const QString& cause)
{
    const QMutexLocker lock(&mutex_);
    // An index beyond the list, as before start() has run, is ignored instead of writing out of
    // bounds.
    if (index >= results_.size())
        return;
    // The three fields are replaced together, so a call without output or cause clears earlier
    // ones; input_deleted keeps its value.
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
    // The copy is made while the lock is held, so later updates do not reach the caller's list.
    return results_;
}

}  // namespace korva
