/*
 * Turns files and folders into queue items and tells the view about the new rows. Files and
 * folders added by the user get a plan snapshot and a queued probe; the prefill from the source
 * folder sets neither. Folder walks apply the skip words from the settings, while files handed
 * over directly are checked only for being finished videos.
 */
#include "queue/queue_filling.h"

#include "core/app_context.h"
#include "media/file_selection.h"
#include "queue/plan_snapshot.h"
#include "queue/snapshot_prober.h"

#include <QFileInfo>

namespace korva {

namespace {

std::vector<qint64> ids_of(const std::vector<QueueItemPtr>& items)
{
    std::vector<qint64> ids;
    ids.reserve(items.size());
    for (const QueueItemPtr& item : items)
        ids.push_back(item->id);
    return ids;
}

// Adds items with a plan snapshot, shows their rows at once and queues their probes.
std::vector<QueueItemPtr> add_with_snapshots(AppContext& ctx, SnapshotProber& prober, const QStringList& paths)
{
    const QString dest = ctx.settings.dest_folder.get().trimmed();
    // Taken once, so one batch shares one plan even though its items are probed later.
    const QVariantMap plan = _snapshot_plan(ctx.settings);
    std::vector<QueueItemPtr> items = prober.queue().add_files(paths, dest, [&plan](QueueItem& it) {
        it.plan_info = plan;
        it.snapshots_pending = true;  // not startable before its probe snapshot is in
    });
    // The rows are announced before the probes are queued, so no result of these probes can come
    // ahead of its row.
    ctx.view().queue_rows_added(ids_of(items));
    prober.enqueue(items);
    return items;
}

void pass_over_partial(const AppContext& ctx, const QString& path)
{
    ctx.debug(QStringLiteral("Passing over an unfinished output: %1").arg(path));
}

QStringList walk(const AppContext& ctx, const QString& folder)
{
    return find_videos(folder, ctx.settings.skip_folder_word_list(), ctx.settings.skip_file_word_list(),
                       logged_walk_hooks(ctx));
}

}  // namespace

// An empty source, or one that is not a folder, adds nothing and returns 0. Otherwise the result
// counts the items add_files returned, not the paths found.
int _prefill_queue_from_source(AppContext& ctx, QueueManager& queue)
{
    const QString source = ctx.settings.source_folder.get().trimmed();
    if (source.isEmpty() || !QFileInfo(source).isDir())
        return 0;
    QStringList paths;
    for (const QString& path : walk(ctx, source))
        paths << QFileInfo(path).absoluteFilePath();
    // Passed without a callback: no plan is stored and the items are not marked as waiting for a
    // probe.
    const auto items = queue.add_files(paths, ctx.settings.dest_folder.get().trimmed());
    ctx.view().queue_rows_added(ids_of(items));
    ctx.debug(QStringLiteral("🧾 Prefilled queue with %1 file(s) from Source.").arg(items.size()));
    return static_cast<int>(items.size());
}

QStringList videos_among(const AppContext& ctx, const QStringList& paths)
{
    QStringList videos;
    for (const QString& path : paths) {
        // Tested first, so a file that is no video is dropped without a word and only unfinished
        // videos reach the debug log.
        if (!is_video(path))
            continue;
        if (is_partial_name(QFileInfo(path).fileName()))
            pass_over_partial(ctx, path);
        else
            videos << path;
    }
    return videos;
}

QStringList videos_in_folder(const AppContext& ctx, const QString& folder)
{
    return walk(ctx, folder);
}

std::vector<QueueItemPtr> queue_add_files(AppContext& ctx, SnapshotProber& prober, const QStringList& paths)
{
    return add_with_snapshots(ctx, prober, videos_among(ctx, paths));
}

std::vector<QueueItemPtr> queue_add_folder(AppContext& ctx, SnapshotProber& prober, const QString& folder)
{
    const auto items = add_with_snapshots(ctx, prober, videos_in_folder(ctx, folder));
    ctx.log(QStringLiteral("➕ Added %1 file(s) from folder.").arg(items.size()));
    return items;
}

}  // namespace korva
