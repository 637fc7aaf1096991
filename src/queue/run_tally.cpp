/*
 * Counts the files of the current run by outcome and joins the counts into one line of text. They
 * come from the folder run's results or from the queue, and are told in a fixed order rather than
 * the map's.
 */
#include "queue/run_tally.h"

#include "core/app_context.h"
#include "queue/queue_manager.h"

#include <QMap>
#include <QStringList>

#include <algorithm>

namespace korva {

QString outcome_counts(const AppContext& ctx, const QueueManager& queue, const std::vector<Outcome>& always)
{
    const Outcome order[] = {Outcome::Done,        Outcome::ExistingOutput, Outcome::Failed,
                             Outcome::NotVerified, Outcome::Skipped,        Outcome::Pending};
    QMap<Outcome, int> counts;
    if (ctx.run.folder_run) {
        for (const FileResult& file : ctx.folder_results.results())
            counts[file.outcome] += 1;
    } else {
        for (const QueueItemPtr& item : queue.items()) {
            const Outcome outcome = item_outcome(queue.copy_of(item));
            // `order` has no Running entry, so an item counted as such would vanish from the line.
            counts[outcome == Outcome::Running ? Outcome::Pending : outcome] += 1;
        }
    }
    QStringList parts;
    // value() gives 0 for an outcome no file had.
    for (const Outcome outcome : order)
        if (counts.value(outcome) > 0 || std::find(always.begin(), always.end(), outcome) != always.end())
            parts << QStringLiteral("%1 %2").arg(counts.value(outcome)).arg(stored_text(outcome));
    return parts.join(QStringLiteral(", "));
}

}  // namespace korva
