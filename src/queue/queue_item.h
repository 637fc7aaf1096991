#pragma once

#include "core/outcome.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace korva {

// One queued source file. Fields are guarded by the owning QueueManager's lock.
struct QueueItem {
    qint64 id = 0;
    QString src_path;
    QString dest_folder;  // empty: output beside the source
    // Where it stands: Pending, Running, Done, Skipped or Failed. A done item whose
    // output was not found whole keeps Done here and says so in `verified`, as the
    // queue's report stores it; `item_outcome` gives its outcome among all runs'.
    Outcome status = Outcome::Pending;
    int attempts = 0;
    std::optional<QString> last_error;
    // What the tool said when the last attempt failed ("…: No space left on device").
    std::optional<QString> failure_cause;
    std::optional<QString> output_path;
    // Whether the output this run wrote was probed whole; absent when not checked.
    std::optional<bool> verified;
    QVariantMap src_info;   // probe snapshot taken when added (for the details view)
    QVariantMap plan_info;  // settings snapshot (for the details view)
    // The probe snapshot is still being taken; the worker does not start the item until it is.
    bool snapshots_pending = false;
};

// How the item's turn ended: its status, or NotVerified when it is done with an
// output this run wrote whose probe did not find it whole.
Outcome item_outcome(const QueueItem& item);

// What the queue's Status column shows: the status word, or "done (not verified)".
QString shown_status_text(const QueueItem& item);

}  // namespace korva
