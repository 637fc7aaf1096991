#include "encode/batch_run.h"

#include "app/app_context.h"
#include "encode/command_builder.h"
#include "encode/encode_runner.h"
#include "encode/folder_cleanup.h"
#include "encode/history.h"
#include "encode/output_naming.h"
#include "encode/output_verification.h"
#include "encode/single_file.h"
#include "encode/subtitles.h"
#include "media/file_selection.h"
#include "media/probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace korva {

bool batch_only_options_in_effect(const AppContext& ctx)
{
    const JobSettings& s = ctx.settings;
    const QString mode = s.subtitle_mode.get();
    return mode == QLatin1String("embed") || mode == QLatin1String("burn") ||
           !s.manual_subtitle_file.get().trimmed().isEmpty() || s.sanitize_subtitles.get() ||
           s.delete_original.get() || s.delete_input_file.get();
}

namespace {

QString printed(const ProbeSummary& p)
{
    return QStringLiteral("{'codec': '%1', 'width': %2, 'height': %3, 'bitrate': %4, 'format': '%5'}")
        .arg(p.codec)
        .arg(p.width)
        .arg(p.height)
        .arg(p.bitrate)
        .arg(p.format);
}

QStringList walk_found(const AppContext& ctx, const QString& source)
{
    const QStringList folder_words = ctx.settings.skip_folder_word_list();
    const QStringList file_words = ctx.settings.skip_file_word_list();
    QStringList found;
    QSet<QString> seen;
    const auto skipped = [&ctx](const QString& folder) { ctx.debug(QStringLiteral("Skipping folder: %1").arg(folder)); };
    walk_video_folders(source, folder_words, file_words, [&](const QString&, const QStringList& videos) {
        for (const QString& video : videos) {
            const QString path = QFileInfo(video).absoluteFilePath();
            if (seen.contains(path))
                continue;
            seen.insert(path);
            found << path;
            ctx.debug(QStringLiteral("Found %1 video files").arg(found.size()));
        }
    }, skipped);
    return found;
}

// Records a finished encode as the folder run does: totals, bar, history entry.
void record_batch_success(AppContext& ctx, const QString& source, const QString& output, qint64 source_size)
{
    RunState& run = ctx.run;
    const QFileInfo out_info(output);
    const qint64 output_size = out_info.exists() ? out_info.size() : 0;
    run.final_size_total += output_size;
    run.completed_videos += 1;
    run.encoded_videos += 1;
    update_total_progress(ctx);
    ctx.log(QStringLiteral("✅ Done: ") + QFileInfo(source).fileName());
    write_history_entry(ctx, source, output, source_size, output_size, HistoryStyle::Batch);
}

// After a good encode: verify the output, then delete what the user asked to delete.
void delete_after_success(AppContext& ctx, FolderCleanup& cleanup, const QString& source, const QString& output,
                          std::optional<double> expected)
{
    const JobSettings& s = ctx.settings;
    const bool delete_input = s.delete_input_file.get();
    const bool delete_folder = s.delete_original.get();
    if (!delete_input && !delete_folder)
        return;
    QString why;
    if (!verify_output(ctx, output, expected, &why)) {
        ctx.log(QStringLiteral("⚠️ Output not verified; keeping input: %1").arg(source));
        ctx.debug(QStringLiteral("Output check of %1: %2").arg(output, why));
        return;
    }
    if (delete_input) {
        QFile file(source);
        if (file.remove())
            ctx.log(QStringLiteral("🗑️ Deleted input file: %1").arg(source));
        else
            ctx.log(QStringLiteral("⚠️ Could not delete input file: %1 — %2").arg(source, file.errorString()));
    }
    const QStringList ready = cleanup.record_success(source);
    if (!delete_folder)
        return;
    for (const QString& folder : ready) {
        QString error;
        if (delete_folder_tree(folder, &error)) {
            cleanup.mark_deleted(folder);
            ctx.log(QStringLiteral("🧹 Deleted original folder (manually cleaned): %1").arg(folder));
        } else {
            ctx.log(QStringLiteral("⚠️ Could not delete folder: %1").arg(error));
        }
    }
}

enum class FileEnd { Next, StopRun };

}  // namespace

void encode_worker(AppContext& ctx)
{
    RunState& run = ctx.run;
    JobSettings& s = ctx.settings;
    ctx.debug(QStringLiteral("⏳ encode_worker started"));
    const QString source = s.source_folder.get();
    const QString destination = s.dest_folder.get();
    ctx.debug(QStringLiteral("Source folder: %1").arg(source));
    ctx.debug(QStringLiteral("Destination folder: %1").arg(destination));

    const VideoChoice video = VideoChoice::read(s);
    const int delay = s.delay.get();
    run.folder_run = true;
    run.skipped_files = 0;
    run.skipped_size_total = 0;
    run.encoded_videos = 0;

    if (source.trimmed().isEmpty() || !QFileInfo(source).isDir()) {
        ctx.log(QStringLiteral("❌ Source folder is invalid."));
        return;
    }
    const QStringList found = walk_found(ctx, source);
    FolderCleanup cleanup(found);
    run.total_videos = found.size();
    run.completed_videos = 0;
    run.original_size_total = 0;
    run.final_size_total = 0;

    for (const QString& path : found) {
        const QString file = QFileInfo(path).fileName();
        if (run.force_stopping) {
            ctx.log(QStringLiteral("❌ Force stop triggered."));
            return;
        }
        wait_while_paused(ctx);
        ctx.log(QStringLiteral("🕐 Waiting %1 seconds before encoding %2...").arg(delay).arg(file));
        wait_delay(ctx, delay);
        if (run.shutting_down)
            return;
        if (run.force_stopping) {  // heard during the pause or the delay
            ctx.log(QStringLiteral("❌ Force stop triggered."));
            return;
        }

        const QString src = QDir::cleanPath(path);
        const QFileInfo src_info(src);
        if (!src_info.exists()) {
            ctx.log(QStringLiteral("❌ Missing file: %1").arg(src));
            mark_file_complete(ctx);
            continue;
        }
        const qint64 size = src_info.size();
        const auto info = ffprobe_info(ctx, src);
        if (!info) {
            ctx.log(QStringLiteral("⚠️ Could not retrieve ffprobe info for %1").arg(file));
            mark_file_complete(ctx);
            continue;
        }
        ctx.debug(QStringLiteral("ffprobe info for %1: %2").arg(file, printed(*info)));
        if (should_skip_encoding(*info, video.resolution, s)) {
            run.skipped_files += 1;
            run.skipped_size_total += size;
            ctx.log(QStringLiteral("⚠️ Skipping %1 – matches all selected skip conditions").arg(file));
            ctx.debug(QStringLiteral("⏭ Skipped: %1 (%2)").arg(file, format_size(size)));
            ctx.view().append_history(QStringLiteral("%1: ⏭ Skipped due to skip rules (%2)").arg(file, format_size(size)));
            mark_file_complete(ctx);
            continue;
        }
        run.original_size_total += size;

        const QString folder = output_folder_for(s, src, destination);
        const QString output = output_path_for(s, src, folder);
        if (QFileInfo::exists(output) || QFileInfo(output).isSymLink()) {
            ctx.log(QStringLiteral("⚠️ Skipping %1 – output already exists: %2").arg(file, output));
            mark_file_complete(ctx);
            continue;
        }

        ctx.view().set_current_file(QStringLiteral("Now encoding: %1").arg(file));
        ctx.view().set_progress(0, QStringLiteral("0%"));
        ctx.log(QStringLiteral("🎬 Now encoding: %1").arg(file));
        const std::optional<double> duration = get_video_duration(ctx, src);

        if (!QDir().mkpath(folder)) {
            ctx.log(QStringLiteral("❌ Error during encoding: ") + file);
            continue;
        }
        const SubtitlePlan plan = discover_subtitles(ctx, src);
        const SubtitleArgs subtitle_args = subtitle_arguments(ctx, plan);
        const QString partial = partial_path_for(output);
        const QStringList vector = build_batch_vector(ctx.tools.ffmpeg, s, video, src, subtitle_args, partial);
        const std::optional<double> expected = expected_duration(ctx, duration);
        ctx.debug(running_command_line(vector));

        const EncodeRun result = run_encode(ctx, vector, file, partial, duration, EncodeStyle::Batch);
        if (result.result != EncodeResult::Success)
            QFile::remove(partial);  // never leave a half-written file that could pass for an output
        if (result.result == EncodeResult::ForceStopped)
            return;
        if (result.result == EncodeResult::NotStarted)
            ctx.log(QStringLiteral("❌ Error during encoding: ") + file);
        if (result.result == EncodeResult::Success) {
            QString error;
            if (publish_output(partial, output, &error)) {
                cleanup.record_output(output);
                record_batch_success(ctx, src, output, size);
                delete_after_success(ctx, cleanup, src, output, expected);
            } else {
                QFile::remove(partial);
                ctx.log(QStringLiteral("❌ Error during encoding: ") + file);
                ctx.debug(QStringLiteral("Could not move the finished encode to %1: %2").arg(output, error));
            }
        }
        if (run.stopping) {
            ctx.log(QStringLiteral("🛑 Soft stop activated. Stopping after current file."));
            return;
        }
    }
    write_closing_lines(ctx);
    ctx.view().set_current_file(QStringLiteral("Encoding complete."));
    ctx.view().set_progress(0, QStringLiteral("0%"));
    ctx.log(QStringLiteral("🎉 All done."));
}

}  // namespace korva
