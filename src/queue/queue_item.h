#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace korva {

// Where a queued item stands.
enum class ItemStatus { Pending, Running, Done, Skipped, Failed };

// The word the queue shows for `status` ("pending", "running", "done", "skipped", "failed").
QString status_text(ItemStatus status);

// One queued source file. Fields are guarded by the owning QueueManager's lock.
struct QueueItem {
    qint64 id = 0;
    QString src_path;
    QString dest_folder;  // empty: output beside the source
    ItemStatus status = ItemStatus::Pending;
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

// Done, with an output this run wrote whose probe did not find it whole.
inline bool done_not_verified(const QueueItem& item)
{
    return item.status == ItemStatus::Done && item.verified == false;
}

// What the queue's Status column shows: the status word, or "done (not verified)".
QString shown_status_text(const QueueItem& item);

}  // namespace korva
