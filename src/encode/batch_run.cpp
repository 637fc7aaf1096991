#include "encode/batch_run.h"

#include "core/app_context.h"
#include "encode/command_builder.h"
#include "encode/encode_runner.h"
#include "encode/encode_slots.h"
#include "encode/file_plan.h"
#include "encode/folder_cleanup.h"
#include "encode/history.h"
#include "encode/output_verification.h"
#include "encode/subtitles.h"
#include "media/file_selection.h"
#include "media/probe.h"
#include "media/work_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <mutex>
#include <thread>

namespace korva {

bool batch_only_options_in_effect(const AppContext& ctx)
{
    const JobSettings& s = ctx.settings;
    const QString mode = s.subtitle_mode.get();
    // Mode "remove" is not counted here, as the single-file command honours it too.
    return mode == QLatin1String("embed") || mode == QLatin1String("burn") ||
           !s.manual_subtitle_file.get().trimmed().isEmpty() || s.sanitize_subtitles.get() || s.delete_original.get() ||
           s.delete_input_file.get();
}

QStringList folder_run_files(const AppContext& ctx, const QString& source)
{
    const QStringList folder_words = ctx.settings.skip_folder_word_list();
    const QStringList file_words = ctx.settings.skip_file_word_list();
    QStringList found;
    QSet<QString> seen;
    const WalkHooks hooks = logged_walk_hooks(ctx);
    walk_video_folders(
        source, folder_words, file_words,
        [&](const QString&, const QStringList& videos) {
            for (const QString& video : videos) {
                const QString path = QFileInfo(video).absoluteFilePath();
                // Should the walk report a file twice, the first sighting wins, which keeps the
                // walk's order.
                if (seen.contains(path))
                    continue;
                seen.insert(path);
                found << path;
                ctx.debug(QStringLiteral("Found %1 video files").arg(found.size()));
            }
        },
        hooks);
    return found;
}

namespace {

// Records a finished encode as the folder run does: totals, bar, history
// entry; answers what the output's probe says of it.
OutputCheck record_batch_success(AppContext& ctx, const QString& source, const QString& output, qint64 source_size,
                                 const OutputExpectation& expected)
{
    RunState& run = ctx.run;
    const QFileInfo out_info(output);
    const qint64 output_size = out_info.exists() ? out_info.size() : 0;
    run.final_size_total += output_size;
    run.completed_videos += 1;
    run.encoded_videos += 1;
    update_total_progress(ctx);
    ctx.log(QStringLiteral("✅ Done: ") + QFileInfo(source).fileName());
    return write_history_entry(ctx, source, output, source_size, output_size, HistoryStyle::Batch, expected);
}

// The subtitles of one file's encode; the copies stay until the file's turn ends.
struct SubtitleTurn {
    std::unique_ptr<WorkFolder> copies;  // subtitles that need converting are read from copies here
    SubtitlePlan plan;
    SubtitleArgs args;
};

// Finds the subtitles the mode hands to ffmpeg for `source`, with a work folder
// for the copies when the mode reads subtitle files.
SubtitleTurn prepare_subtitles(AppContext& ctx, const QString& source)
{
    SubtitleTurn turn;
    if (subtitle_mode_reads_files(ctx.settings.subtitle_mode.get())) {
        QString error;
        turn.copies = WorkFolder::create(
            system_temp_folder(), QStringLiteral("korva-subtitles"), [&ctx](const QString& line) { ctx.debug(line); },
            &error);
        if (!turn.copies)
            ctx.log(QStringLiteral("⚠️ Subtitles that need converting cannot be used for %1: %2")
                        .arg(QFileInfo(source).fileName(), error));
    }
    turn.plan = discover_subtitles(ctx, source, turn.copies ? turn.copies->path() : QString());
    turn.args = subtitle_arguments(ctx, turn.plan);
    return turn;
}

// Deletes what the user asked to delete after a verified encode: the input
// file, and folders that hold nothing this run cannot account for.
class InputDeletion {
public:
    InputDeletion(AppContext& ctx, const QStringList& found) : ctx_(ctx), cleanup_(found)
    {
        // Keys are cleaned paths because the run hands in cleaned sources. The value is the file's
        // result row, needed when a whole folder goes and the inputs deleted with it must be
        // marked.
        for (qsizetype i = 0; i < found.size(); ++i)
            index_of_.insert(QDir::cleanPath(found[i]), i);
        // Protected from the start, since the destination may lie inside the source tree.
        if (!ctx.settings.dest_folder.get().isEmpty())
            cleanup_.protect_folder(ctx.settings.dest_folder.get());
        // Called here so the warning comes before the first encode; after_success asks again
        // because the settings are read anew each time.
        warn_if_clipped();
    }

    bool wanted() const { return ctx_.settings.delete_input_file.get() || ctx_.settings.delete_original.get(); }
    // Whether an output that was not verified is told of as the reason to keep its input.
    bool keeps_unverified() const { return wanted() && !ctx_.settings.clip_enabled.get(); }
    void before_probe(const QString& source) { cleanup_.record_source(source); }
    void output_written(const QString& output) { cleanup_.record_output(output); }
    void output_folder(const QString& folder) { cleanup_.protect_folder(folder); }
    // A subtitle counts as used only when the verified output proves it: it
    // holds every embedded stream, or the burn-in ran. The rest of what the
    // mode meant to use keeps its folder.
    void subtitles_done(const SubtitlePlan& plan, const SubtitleArgs& args, const OutputCheck& check)
    {
        // A burned subtitle leaves no stream to count, so a verified output is enough for it.
        // Otherwise the output must hold at least as many subtitle streams as were given: 2 given
        // and 1 found proves neither, as the count cannot tell which is missing.
        const bool proven =
            check.verified && (!args.burn_filter.isEmpty() || check.subtitle_streams >= args.given.size());
        // ffmpeg may have read a converted copy, so each path is mapped back to the original
        // before it is compared with the plan; a path without an entry stands for itself.
        QStringList used;
        for (const QString& path : args.given)
            used << plan.original_of.value(path, path);
        for (const QString& original : plan.wanted) {
            if (proven && used.contains(original))
                cleanup_.subtitle_proven(original);
            else
                cleanup_.subtitle_unproven(original);
        }
    }

    // Deletes what may go after `source`'s encode; marks each deleted input in the run's results.
    void after_success(const QString& source, const OutputCheck& check)
    {
        const JobSettings& s = ctx_.settings;
        if (!wanted())
            return;
        // Checked before verification: with a clip range even a verified output holds just part of
        // the input.
        if (warn_if_clipped())
            return;
        if (!check.verified) {
            ctx_.log(QStringLiteral("⚠️ Output not verified; keeping input: %1").arg(source));
            ctx_.debug(QStringLiteral("Output check of %1: %2").arg(source, check.why));
            return;
        }
        // Recorded before the input is deleted, whichever deletion option is on. The folders
        // returned are the candidates for delete_folder below.
        const QStringList ready = cleanup_.record_success(source);
        if (s.delete_input_file.get()) {
            QString error;
            if (cleanup_.delete_source(source, s.delete_to_trash.get(), &error)) {
                ctx_.log(QStringLiteral("🗑️ Deleted input file: %1").arg(source));
                mark_deleted(source);
            } else {
                ctx_.log(QStringLiteral("⚠️ Could not delete input file: %1 — %2").arg(source, error));
            }
        }
        if (s.delete_original.get())
            for (const QString& folder : ready)
                delete_folder(folder);
    }

private:
    // A clip range encodes only part of each input: nothing may be deleted.
    bool warn_if_clipped()
    {
        if (!ctx_.settings.clip_enabled.get() || !wanted())
            return false;
        if (!clip_warned_)
            ctx_.log(QStringLiteral("⚠️ Clip range is on: input files and folders will not be deleted."));
        clip_warned_ = true;
        return true;
    }

    void mark_deleted(const QString& source)
    {
        const auto it = index_of_.constFind(QDir::cleanPath(source));
        if (it != index_of_.constEnd())
            ctx_.folder_results.mark_input_deleted(static_cast<size_t>(*it));
    }

    void delete_folder(const QString& folder)
    {
        // If a later file brings the same folder up again, it is neither tried nor reported a
        // second time.
        if (cleanup_.was_deleted(folder) || kept_.contains(folder))
            return;
        const FolderCleanup::Inventory inventory = cleanup_.inventory(folder);
        // A failed scan proves nothing about the contents, so it skips this branch; below, its own
        // error takes the place of a deletion result and no deletion is tried.
        if (inventory.scan.ok() && inventory.keeps()) {
            kept_.insert(folder);
            ctx_.log(QStringLiteral("⚠️ Keeping folder %1: %2").arg(folder, what_keeps(inventory)));
            return;
        }
        // Asked before the deletion and marked only once it has succeeded, so a folder that stays
        // leaves its inputs' result rows as they were.
        const QStringList sources = cleanup_.succeeded_beneath(folder);
        const bool to_trash = ctx_.settings.delete_to_trash.get();
        const TreeResult result = inventory.scan.ok() ? cleanup_.delete_folder(folder, to_trash) : inventory.scan;
        if (result.ok()) {
            ctx_.log(QStringLiteral("🧹 Deleted original folder (manually cleaned): %1").arg(folder));
            for (const QString& source : sources)
                mark_deleted(source);
            return;
        }
        kept_.insert(folder);
        ctx_.log(QStringLiteral("⚠️ Could not delete folder: %1").arg(folder_problem(folder, result)));
    }

    // Every reason the folder stays, most telling first.
    static QString what_keeps(const FolderCleanup::Inventory& inventory)
    {
        QStringList reasons;
        if (!inventory.writing.isEmpty())
            reasons << QStringLiteral("%1 is still being written").arg(inventory.writing);
        if (!inventory.changed.isEmpty())
            reasons << QStringLiteral("%1 changed after it was encoded").arg(inventory.changed);
        if (!inventory.subtitle.isEmpty())
            reasons << QStringLiteral("subtitle %1 is not in the output").arg(inventory.subtitle);
        if (inventory.foreign > 0)
            reasons << QStringLiteral("it holds %1 file(s) this run did not encode, e.g. %2")
                           .arg(inventory.foreign)
                           .arg(inventory.example);
        if (!inventory.output.isEmpty())
            reasons << QStringLiteral("it holds this run's output %1").arg(inventory.output);
        return reasons.join(QStringLiteral("; "));
    }

    static QString folder_problem(const QString& folder, const TreeResult& result)
    {
        // For a refused or still-written entry the detail is resolved against the folder to give a
        // full path; for a replaced one it is printed as it comes.
        switch (result.status) {
        case TreeStatus::IsLink: return QStringLiteral("%1 is a link").arg(folder);
        case TreeStatus::Replaced: return QStringLiteral("%1 was replaced during the run").arg(result.detail);
        case TreeStatus::Missing: return QStringLiteral("%1 is gone").arg(folder);
        case TreeStatus::Refused:
            return QStringLiteral("%1 appeared during the deletion").arg(QDir(folder).filePath(result.detail));
        case TreeStatus::BeingWritten:
            return QStringLiteral("%1 is still being written").arg(QDir(folder).filePath(result.detail));
        default: return result.detail;
        }
    }

    AppContext& ctx_;
    FolderCleanup cleanup_;
    QHash<QString, qsizetype> index_of_;
    // Folders that stay, whether for their contents or because the deletion failed.
    QSet<QString> kept_;
    bool clip_warned_ = false;
};

// Takes a file's two probes ahead of its turn (the next file while this one
// encodes, the first one while the run starts), both at once and at a low CPU
// priority; its turn then finds them done or waits for them.
class ProbeAhead {
public:
    // The path is captured by value because the caller's temporary is gone while the threads still
    // run. The context is captured by reference and must outlive this object.
    ProbeAhead(const AppContext& ctx, const QString& path)
        : summary_([&ctx, path] { ffprobe_info(ctx, path, ProbeStop::OnAnyStop, ProbeNeed::Ahead); }),
          duration_([&ctx, path] { get_video_duration(ctx, path, ProbeStop::OnAnyStop, ProbeNeed::Ahead); })
    {
    }
    ~ProbeAhead()
    {
        // Destroying a std::thread that is still joinable ends the program. Joining means that
        // replacing this object, or leaving the run, waits for probes still under way.
        summary_.join();
        duration_.join();
    }
    ProbeAhead(const ProbeAhead&) = delete;
    ProbeAhead& operator=(const ProbeAhead&) = delete;

private:
    std::thread summary_;
    std::thread duration_;
};

}  // namespace

void encode_worker(AppContext& ctx)
{
    RunState& run = ctx.run;
    JobSettings& s = ctx.settings;
    ctx.debug(QStringLiteral("⏳ encode_worker started"));
    const QString source = s.source_folder.get();
    ctx.debug(QStringLiteral("Source folder: %1").arg(source));
    ctx.debug(QStringLiteral("Destination folder: %1").arg(s.dest_folder.get()));

    run.folder_run = true;
    // Reset before the folder is searched; encode_found_files leaves the skipped counters and
    // encoded_videos as it finds them.
    run.skipped_files = 0;
    run.skipped_size_total = 0;
    run.encoded_videos = 0;
    // Emptied before the source is checked, so an invalid folder does not leave an earlier run's
    // rows in place.
    ctx.folder_results.start({});

    if (source.trimmed().isEmpty() || !QFileInfo(source).isDir()) {
        ctx.log(QStringLiteral("❌ Source folder is invalid."));
        ctx.monitor.fail(QStringLiteral("❌ Source folder is invalid."));
        return;
    }
    // After an early stop the closing lines and "All done" would be untrue, so they are left out.
    if (!encode_found_files(ctx, folder_run_files(ctx, source)))
        return;
    write_closing_lines(ctx);
    ctx.view().set_current_file(QStringLiteral("Encoding complete."));
    ctx.view().set_progress(0, QStringLiteral("0%"));
    ctx.log(QStringLiteral("🎉 All done."));
}

bool encode_found_files(AppContext& ctx, const QStringList& found)
{
    RunState& run = ctx.run;
    JobSettings& s = ctx.settings;
    const QString destination = s.dest_folder.get();
    const VideoChoice video = VideoChoice::read(s);
    run.folder_run = true;
    ctx.folder_results.start(std::vector<QString>(found.cbegin(), found.cend()));
    run.total_videos = found.size();
    run.completed_videos = 0;
    run.original_size_total = 0;
    run.final_size_total = 0;
    InputDeletion deletion(ctx, found);
    std::optional<ProbeAhead> ahead;
    if (!found.isEmpty())
        ahead.emplace(ctx, QDir::cleanPath(found.first()));
    // Files encoding at once share the deletion's books and the probes ahead.
    std::mutex shared;
    std::atomic<bool> stopped{false};

    // How one file's turn ended: the run ends with it (a stop), or it went on
    // without an encode (a soft stop is heard after the next one), or it encoded.
    enum class TurnEnd { StopRun, Passed, Encoded };
    // A written output's check (its probe, history entry and the deletion) is left to `check`.
    const auto turn = [&](qsizetype index, EncodeSlots::Check* check) -> TurnEnd {
        const QString src = QDir::cleanPath(found[index]);
        const auto finish = [&ctx, index](Outcome outcome, const std::optional<QString>& output = std::nullopt,
                                          const QString& cause = {}) {
            ctx.folder_results.set(static_cast<size_t>(index), outcome, output, cause);
        };
        const QString file = QFileInfo(src).fileName();
        ctx.monitor.begin_file(found[index], run.total_videos, found.mid(index + 1));
        {
            // The file as it is now is the one that gets probed and encoded.
            std::lock_guard lock(shared);
            deletion.before_probe(src);
        }
        const FilePlan plan = plan_file(ctx, src, destination, PlanMessages::folder_run());
        switch (plan.step) {
        case PlanStep::Stopped: return TurnEnd::StopRun;  // the file stays pending
        case PlanStep::Missing:
        case PlanStep::Unreadable:
        case PlanStep::NotReady:
        case PlanStep::ClipOutside:
            mark_file_complete(ctx);
            finish(Outcome::Failed);
            return TurnEnd::Passed;
        case PlanStep::Skipped:
            mark_file_complete(ctx);
            finish(Outcome::Skipped);
            return TurnEnd::Passed;
        case PlanStep::ExistingOutput:
            run.original_size_total += plan.size;
            mark_file_complete(ctx);
            finish(Outcome::ExistingOutput, plan.output);
            return TurnEnd::Passed;
        case PlanStep::Encode: break;
        }
        run.original_size_total += plan.size;
        // Before the file is announced: a folder that cannot be made is this file's whole story.
        if (!QDir().mkpath(plan.folder)) {
            const QString cause = QStringLiteral("could not create folder %1").arg(plan.folder);
            ctx.log(QStringLiteral("❌ Error during encoding: ") + file);
            ctx.log(QStringLiteral("❌ %1: %2").arg(file, cause));
            mark_file_complete(ctx);
            finish(Outcome::Failed, std::nullopt, cause);
            return TurnEnd::Passed;
        }

        ctx.view().set_current_file(QStringLiteral("Now encoding: %1").arg(file));
        ctx.view().set_progress(0, QStringLiteral("0%"));
        ctx.log(QStringLiteral("🎬 Now encoding: %1").arg(file));
        const std::optional<double> duration = get_video_duration(ctx, src);
        const SourcePicture picture = SourcePicture::of(*plan.info);
        const OutputExpectation expected = expected_output(ctx, video, picture, duration);

        SubtitleTurn subtitles;
        EncodeRun result{EncodeResult::NotStarted, {}, -1};
        if (const auto partial = open_partial_output(ctx, plan.output, &result.error)) {
            // Once the partial file is made, in this order: the output folder is
            // kept from the deletion, the subtitles found, the clip range settled,
            // the command built and told, and the next file's probes started
            // (this file's own are long done).
            {
                std::lock_guard lock(shared);
                deletion.output_folder(plan.folder);
            }
            subtitles = prepare_subtitles(ctx, src);
            settle_clip_range(s);
            const QStringList vector =
                build_batch_vector(ctx.tools.ffmpeg, s, video, src, subtitles.args, partial->path(), picture);
            ctx.debug(running_command_line(vector));
            if (index + 1 < found.size()) {
                std::lock_guard lock(shared);
                ahead.emplace(ctx, QDir::cleanPath(found[index + 1]));
            }
            result = encode_into_partial(ctx, *partial, vector, encode_loop(file, {}, duration, EncodeStyle::Batch));
        }  // an unpublished partial file is gone from here on
        switch (result.result) {
        case EncodeResult::ForceStopped: return TurnEnd::StopRun;
        case EncodeResult::Success:
            *check = [&ctx, &shared, &deletion, finish, src, file, plan, expected,
                      subtitles = std::make_shared<SubtitleTurn>(std::move(subtitles))] {
                // The output's check runs beside other encodes; the deletion's books one file at a time.
                const OutputCheck verdict = record_batch_success(ctx, src, plan.output, plan.size, expected);
                std::lock_guard lock(shared);
                deletion.output_written(plan.output);
                finish(verdict.verified ? Outcome::Done : Outcome::NotVerified, plan.output);
                if (!verdict.verified && !deletion.keeps_unverified())
                    ctx.log(not_verified_warning(verdict, file));
                deletion.subtitles_done(subtitles->plan, subtitles->args, verdict);
                deletion.after_success(src, verdict);
            };
            break;
        case EncodeResult::NotStarted:
            ctx.log(QStringLiteral("❌ Error during encoding: ") + file);
            ctx.log(QStringLiteral("❌ %1: %2").arg(file, result.error));
            finish(Outcome::Failed, std::nullopt, result.error);
            break;
        case EncodeResult::NotPublished: {
            if (QFileInfo::exists(plan.output)) {
                // Another run (another machine on the same share) finished this output first.
                ctx.log(PlanMessages::folder_run().existing_output.arg(file, plan.output));
                finish(Outcome::ExistingOutput, plan.output);
                break;
            }
            const QString cause =
                QStringLiteral("could not move the finished encode to %1: %2").arg(plan.output, result.error);
            ctx.log(QStringLiteral("❌ Error during encoding: ") + file);
            ctx.log(QStringLiteral("❌ %1: %2").arg(file, cause));
            finish(Outcome::Failed, std::nullopt, cause);
            break;
        }
        case EncodeResult::Failed: finish(Outcome::Failed, std::nullopt, result.error); break;
        }
        return TurnEnd::Encoded;
    };

    EncodeSlots turns(ctx, s.parallel_jobs.get());
    const auto soft_stop_heard = [&ctx] {
        ctx.log(QStringLiteral("🛑 Soft stop activated. Stopping after current file."));
    };
    for (qsizetype index = 0; index < found.size() && !stopped; ++index) {
        const QString src = QDir::cleanPath(found[index]);
        // Its output is known before it starts: another file writing it now goes first.
        const QString output = output_path_for(s, src, output_folder_for(s, src, destination));
        const bool alone = s.upscale_mode.get() == QLatin1String("ai") && !s.ai_beside_others.get();
        if (turns.count() > 1 && !turns.wait_for_room(output, alone)) {
            if (run.stopping && !run.must_stop_now())
                soft_stop_heard();
            stopped = true;
            break;
        }
        TurnEnd end = TurnEnd::Encoded;
        turns.start(found[index], output, alone, [&turn, &stopped, &end, &turns, index] {
            EncodeSlots::Check check;
            const TurnEnd e = turn(index, &check);
            if (e == TurnEnd::StopRun)
                stopped = true;
            if (turns.count() == 1)
                end = e;
            return check;
        });
        if (!stopped && run.stopping && end == TurnEnd::Encoded) {
            soft_stop_heard();
            stopped = true;
        }
    }
    turns.wait_all();
    if (stopped)
        return false;
    return true;
}

}  // namespace korva
