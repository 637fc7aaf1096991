#include "queue/queue_worker.h"

#include "core/app_context.h"
#include "core/setting_ranges.h"
#include "encode/encode_runner.h"
#include "encode/encode_slots.h"
#include "encode/history.h"
#include "encode/output_naming.h"
#include "encode/output_verification.h"
#include "encode/single_file.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>

namespace korva {

QueueItemPtr _next_pending_in_order(const QueueManager& queue)
{
    return queue.locked([](const std::vector<QueueItemPtr>& items) -> QueueItemPtr {
        for (const QueueItemPtr& item : items)
            if (item->status == Outcome::Pending)
                return item;
        return nullptr;
    });
}

namespace {

// The next pending item, without taking it. An item whose probe snapshot is
// still being taken is waited for, so items start in order; the wait gives up
// at a stop (nothing has started, so a soft stop ends the run here as well as
// a force stop does).
QueueItemPtr next_pending(const AppContext& ctx, const QueueManager& queue)
{
    for (;;) {
        bool waiting = false;
        QueueItemPtr next = queue.locked([&waiting](const std::vector<QueueItemPtr>& items) -> QueueItemPtr {
            for (const QueueItemPtr& item : items) {
                if (item->status != Outcome::Pending)
                    continue;
                if (item->snapshots_pending) {
                    waiting = true;
                    return nullptr;
                }
                return item;
            }
            return nullptr;
        });
        if (next || !waiting || ctx.run.must_stop_now() || ctx.run.stopping)
            return next;
        QThread::msleep(50);
    }
}

// Marks `item` running, unless it is no longer pending (removed or changed meanwhile).
bool take(QueueManager& queue, const QueueItemPtr& item)
{
    const bool taken = queue.locked([&item](const std::vector<QueueItemPtr>& items) {
        if (item->status != Outcome::Pending || std::find(items.begin(), items.end(), item) == items.end())
            return false;
        item->status = Outcome::Running;
        item->attempts += 1;
        return true;
    });
    if (taken)
        queue.changed();
    return taken;
}

qint64 size_of(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

int max_retries(const AppContext& ctx)
{
    // The spin box holds only the numbers of its range; clamp anything else.
    return std::clamp(ctx.settings.max_retries.get(), kMaxRetriesRange.whole_min(), kMaxRetriesRange.whole_max());
}

// One item's turn, from its start to its new status; a written output's check
// (its probe, history entry and status) is left to the check returned.
EncodeSlots::Check encode_item(AppContext& ctx, QueueManager& queue, const QueueItemPtr& item)
{
    RunState& run = ctx.run;
    ctx.view().refresh_queue_row(item->id);
    const QueueItem started = queue.copy_of(item);
    ctx.monitor.begin_file(started.src_path, run.total_videos);
    const qint64 source_size = size_of(started.src_path);
    const EncodeOutcome outcome = encode_one_file(ctx, started.src_path, started.dest_folder);

    if (outcome.ok && outcome.output) {
        return [&ctx, &queue, item, started, outcome, source_size] {
            RunState& run = ctx.run;
            run.completed_videos += 1;
            // Sources count once, when done: the same items whose outputs are totalled.
            run.original_size_total += source_size;
            const OutputCheck check =
                _record_history_and_stats(ctx, started.src_path, *outcome.output, source_size, outcome.expected);
            // An output that was already there is not ours to judge; one this run
            // wrote is done either way (it exists), and says whether it is whole.
            if (outcome.encoded && !check.verified)
                ctx.log(not_verified_warning(check, QFileInfo(started.src_path).fileName()));
            queue.update(item, [&outcome, &check](QueueItem& it) {
                it.status = Outcome::Done;
                it.failure_cause.reset();
                it.output_path = outcome.output;
                it.verified = outcome.encoded ? std::optional<bool>(check.verified) : std::nullopt;
            });
            ctx.view().refresh_queue_row(item->id);
            update_total_progress(ctx);
        };
    }
    if (outcome.ok) {
        queue.update(item, [](QueueItem& it) { it.status = Outcome::Skipped; });
        update_stats_tab(ctx);
    } else if (run.must_stop_now()) {
        // Stopped, not failed: the attempt does not count against its retries.
        queue.update(item, [](QueueItem& it) {
            it.status = Outcome::Pending;
            it.attempts -= 1;
        });
    } else {
        const int retries = max_retries(ctx);
        queue.update(item, [retries, &outcome](QueueItem& it) {
            it.status = Outcome::Failed;
            it.last_error = QStringLiteral("Encode failed");
            if (!outcome.cause.isEmpty())
                it.failure_cause = outcome.cause;
            if (it.attempts <= retries)
                it.status = Outcome::Pending;
        });
    }
    ctx.view().refresh_queue_row(item->id);
    update_total_progress(ctx);
    return {};
}

}  // namespace

void queue_worker(AppContext& ctx, QueueManager& queue)
{
    if (!encode_queue_items(ctx, queue))
        return;
    write_closing_lines(ctx);
    ctx.log(QStringLiteral("🎉 Queue finished."));
}

bool encode_queue_items(AppContext& ctx, QueueManager& queue)
{
    RunState& run = ctx.run;
    ctx.log(QStringLiteral("🚚 Queue started."));
    QSet<qint64> counted;
    for (const QueueItemPtr& item : queue.pending())
        counted.insert(item->id);
    run.total_videos = counted.size();
    if (counted.isEmpty()) {
        ctx.log(QStringLiteral("⚠️ Nothing to do (no pending items)."));
        ctx.monitor.fail(QStringLiteral("⚠️ Nothing to do (no pending items)."));
        return false;
    }
    run.folder_run = false;
    run.completed_videos = 0;
    run.original_size_total = 0;
    run.final_size_total = 0;
    run.skipped_files = 0;
    run.skipped_size_total = 0;
    ctx.view().set_total_progress(0, QStringLiteral("0%"));

    const auto force_stop_heard = [&] {
        if (!run.force_stopping)
            return false;
        ctx.log(QStringLiteral("💥 Force stop triggered."));
        return true;
    };
    const JobSettings& s = ctx.settings;
    EncodeSlots turns(ctx, s.parallel_jobs.get());
    const auto soft_stop_heard = [&] { ctx.log(QStringLiteral("🛑 Soft stop: will exit after this item.")); };
    for (;;) {
        if (force_stop_heard())
            break;
        wait_while_paused(ctx.run);  // a force stop ends the pause too
        if (run.shutting_down || force_stop_heard())
            break;
        const QueueItemPtr next = next_pending(ctx, queue);
        // A file still encoding may yet fail and be pending again for its retry.
        if (!next && !run.stopping && turns.wait_for_one_to_end())
            continue;
        if (!next) {
            if (!force_stop_heard() && run.stopping && !run.shutting_down)
                soft_stop_heard();
            break;
        }
        const QueueItem planned = queue.copy_of(next);
        // Its output is known before it starts: another file writing it now goes first.
        const QString output =
            output_path_for(s, planned.src_path, output_folder_for(s, planned.src_path, planned.dest_folder));
        const bool alone = s.upscale_mode.get() == QLatin1String("ai") && !s.ai_beside_others.get();
        if (!turns.wait_for_room(output, alone)) {
            if (!force_stop_heard() && run.stopping && !run.shutting_down)
                soft_stop_heard();
            break;
        }
        if (!take(queue, next))
            continue;  // changed while it waited: the next one then
        // Items that became pending during the run count towards its total.
        if (!counted.contains(next->id)) {
            counted.insert(next->id);
            run.total_videos += 1;
        }
        turns.start(planned.src_path, output, alone, [&ctx, &queue, next] { return encode_item(ctx, queue, next); });

        if (run.stopping) {
            soft_stop_heard();
            break;
        }
    }
    turns.wait_all();
    return true;
}

}  // namespace korva
