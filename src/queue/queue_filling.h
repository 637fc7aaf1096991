#pragma once

#include "queue/queue_manager.h"

#include <QString>
#include <QStringList>

namespace korva {

class AppContext;
class SnapshotProber;

// Fills an empty queue from `source_folder` (no snapshots); returns the number added.
int _prefill_queue_from_source(AppContext& ctx, QueueManager& queue);

// The videos among `paths` (any letter case, skip words not applied; unfinished
// outputs passed over), as "Add Files…" takes them.
QStringList videos_among(const AppContext& ctx, const QStringList& paths);
// The videos of a folder tree in walk order, skip words applied, as "Add Folder…" takes them.
QStringList videos_in_folder(const AppContext& ctx, const QString& folder);

// "Add Files…": every chosen video (any letter case, skip words not applied),
// with a plan snapshot now and a probe snapshot in the background; they go
// into the prober's queue.
std::vector<QueueItemPtr> queue_add_files(AppContext& ctx, SnapshotProber& prober, const QStringList& paths);

// "Add Folder…": the videos of a folder tree, walked like the prefill.
std::vector<QueueItemPtr> queue_add_folder(AppContext& ctx, SnapshotProber& prober, const QString& folder);

}  // namespace korva
