#pragma once

#include "core/outcome.h"

#include <QString>

#include <vector>

namespace korva {

class AppContext;
class QueueManager;

// How the files of the run stand, by outcome: the folder run's results, or
// every queue item (one being encoded counts as pending). `always` are told
// even at 0 ("0 skipped"); the others only when some file has them. In the
// order a reader looks for them, each by its stored word: "10 done, 1 failed,
// 0 skipped". Empty when there is nothing to tell.
QString outcome_counts(const AppContext& ctx, const QueueManager& queue, const std::vector<Outcome>& always = {});

}  // namespace korva
