/*
 * Tells how a run ended, as a JSON report and as an exit status. Both choose their source by
 * ctx.run.folder_run: the folder results, or the queue's items, each read through queue.copy_of.
 * run_report only builds the object, and write_report saves it, so a report can be made without
 * touching the disk.
 */
#include "cli/run_report.h"

#include "core/app_context.h"
#include "media/save_file.h"
#include "queue/queue_manager.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace korva::cli {

namespace {

QJsonValue optional_text(const std::optional<QString>& text)
{
    // A missing text becomes null rather than being left out, so the key is there in each item and
    // differs from an empty text.
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonObject item_object(const QueueItem& item)
{
    return {
        {QStringLiteral("id"), item.id},
        {QStringLiteral("src_path"), item.src_path},
        {QStringLiteral("dest_folder"), item.dest_folder},
        {QStringLiteral("status"), stored_text(item.status)},
        {QStringLiteral("attempts"), item.attempts},
        {QStringLiteral("last_error"), optional_text(item.last_error)},
        {QStringLiteral("cause"), optional_text(item.failure_cause)},
        {QStringLiteral("output_path"), optional_text(item.output_path)},
        {QStringLiteral("verified"), item.verified ? QJsonValue(*item.verified) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("src_info"), QJsonObject::fromVariantMap(item.src_info)},
        {QStringLiteral("plan_info"), QJsonObject::fromVariantMap(item.plan_info)},
    };
}

// A file of a folder run, in the shape of a queue item.
QJsonObject file_object(const FileResult& file, qsizetype index)
{
    // A folder result has no verified field of its own here, so it is derived: Done gives true,
    // NotVerified false, and any other outcome null, as there is no fresh output to judge.
    const bool encoded = file.outcome == Outcome::Done || file.outcome == Outcome::NotVerified;
    return {
        {QStringLiteral("id"), static_cast<qint64>(index)},
        {QStringLiteral("src_path"), file.source},
        {QStringLiteral("status"), stored_text(file.outcome)},
        {QStringLiteral("output_path"), optional_text(file.output)},
        {QStringLiteral("verified"),
         encoded ? QJsonValue(file.outcome == Outcome::Done) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("input_deleted"), file.input_deleted},
        {QStringLiteral("cause"), file.cause.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(file.cause)},
    };
}

}  // namespace

QJsonObject run_report(const AppContext& ctx, const QueueManager& queue, const QString& history_text)
{
    QJsonArray items;
    if (ctx.run.folder_run) {
        const std::vector<FileResult> files = ctx.folder_results.results();
        for (size_t i = 0; i < files.size(); ++i)
            items.append(file_object(files[i], static_cast<qsizetype>(i)));
    } else {
        for (const QueueItemPtr& item : queue.items())
            items.append(item_object(queue.copy_of(item)));
    }
    const RunState& r = ctx.run;
    // The casts give each counter the one integer type that QJsonValue takes for 64 bits, whatever
    // type the run state uses.
    const QJsonObject counters{
        {QStringLiteral("total_videos"), static_cast<qint64>(r.total_videos)},
        {QStringLiteral("completed_videos"), static_cast<qint64>(r.completed_videos)},
        {QStringLiteral("original_size_total"), static_cast<qint64>(r.original_size_total)},
        {QStringLiteral("final_size_total"), static_cast<qint64>(r.final_size_total)},
        {QStringLiteral("skipped_files"), static_cast<qint64>(r.skipped_files)},
        {QStringLiteral("skipped_size_total"), static_cast<qint64>(r.skipped_size_total)},
    };
    return {
        {QStringLiteral("items"), items},
        {QStringLiteral("counters"), counters},
        {QStringLiteral("history"), history_text},
    };
}

bool write_report(const QJsonObject& report, const QString& path, QString* error)
{
    return save_file(path, QJsonDocument(report).toJson(QJsonDocument::Indented), error);
}

ExitStatus exit_status(const AppContext& ctx, const QueueManager& queue)
{
    // A failure returns at once, while unfinished work is only remembered, because a later failure
    // outranks it: pending then failed gives 1, pending then done gives 3. A run without any items
    // gives 0.
    bool left = false;
    if (ctx.run.folder_run) {
        for (const FileResult& file : ctx.folder_results.results()) {
            if (file.outcome == Outcome::Failed || file.outcome == Outcome::NotVerified)
                return ExitFailed;
            // Only Pending counts as left in a folder run; a skipped file does not keep the status
            // from being ExitDone.
            left = left || file.outcome == Outcome::Pending;
        }
        return left ? ExitStopped : ExitDone;
    }
    for (const QueueItemPtr& item : queue.items()) {
        const Outcome outcome = item_outcome(queue.copy_of(item));
        if (outcome == Outcome::Failed || outcome == Outcome::NotVerified)
            return ExitFailed;
        // For the queue the test is the other way round: whatever is not Done or Skipped counts as
        // left, so an item still running gives ExitStopped as a pending one does.
        if (outcome != Outcome::Done && outcome != Outcome::Skipped)
            left = true;
    }
    return left ? ExitStopped : ExitDone;
}

}  // namespace korva::cli
