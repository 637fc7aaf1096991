/*
 * Takes one source file through the checks that come before an encode, in a fixed order, and
 * returns at the first one that settles what happens to it. The plan starts out as Stopped, so an
 * early return that sets no step means a stop was heard. Both run styles share these decisions;
 * their message tables change only what is written to the log, the debug log and the history.
 */
#include "encode/file_plan.h"

#include "core/app_context.h"
#include "encode/command_builder.h"
#include "encode/history.h"
#include "encode/output_naming.h"
#include "encode/skip_rules.h"
#include "media/child_loop.h"

#include <QFileInfo>

#include <algorithm>

namespace korva {

const PlanMessages& PlanMessages::queue()
{
    // Filled by position, so the entries must keep the order of the fields in PlanMessages. The
    // empty second entry keeps a stop during the probe silent, and the empty fifth one drops the
    // debug line for skipped files.
    static const PlanMessages messages{
        QStringLiteral("❌ Force stop triggered."),
        {},
        false,
        QStringLiteral("⏭ Skipping %1 – matches all selected skip conditions"),
        {},
        QStringLiteral("%1: ⏭ Skipped (%2)"),
        QStringLiteral("⚠️ Skipping %1 – output exists: %2"),
        QStringLiteral("❌ Clip start %2 s lies beyond the end of %1 (%3 s); nothing to encode."),
    };
    return messages;
}

const PlanMessages& PlanMessages::folder_run()
{
    static const PlanMessages messages{
        QStringLiteral("❌ Force stop triggered."),
        QStringLiteral("❌ Force stop triggered."),
        true,
        QStringLiteral("⚠️ Skipping %1 – matches all selected skip conditions"),
        QStringLiteral("⏭ Skipped: %1 (%2)"),
        QStringLiteral("%1: ⏭ Skipped due to skip rules (%2)"),
        QStringLiteral("⚠️ Skipping %1 – output already exists: %2"),
        QStringLiteral("❌ Clip start %2 s lies beyond the end of %1 (%3 s); nothing to encode."),
    };
    return messages;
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

// A stop heard between the steps; the program ending needs no line.
bool stop_heard(const AppContext& ctx, const QString& message)
{
    if (!ctx.run.must_stop_now())
        return false;
    // The result does not depend on the message: with an empty text the caller still has to stop.
    if (ctx.run.force_stopping && !message.isEmpty())
        ctx.log(message);
    return true;
}

}  // namespace

FilePlan plan_file(AppContext& ctx, const QString& source, const QString& destination, const PlanMessages& messages,
                   const std::function<bool()>& ready)
{
    JobSettings& s = ctx.settings;
    const QString file = QFileInfo(source).fileName();
    FilePlan plan;
    if (stop_heard(ctx, messages.force_stop))
        return plan;
    wait_while_paused(ctx.run);  // a force stop ends the pause too
    if (stop_heard(ctx, messages.force_stop))
        return plan;
    const int delay = s.delay.get();
    ctx.log(QStringLiteral("🕐 Waiting %1 seconds before encoding %2...").arg(delay).arg(file));
    // The cast makes the product 64-bit, so a long delay does not overflow an int. With a delay of
    // 5 and delay_second_ms at 1000, the wait is 5000 ms.
    wait_delay(ctx.run, static_cast<qint64>(delay) * ctx.limits.delay_second_ms);
    if (stop_heard(ctx, messages.force_stop))
        return plan;

    // Looked up only after the pause and the delay, so a file removed during either is reported as
    // missing.
    const QFileInfo source_info(source);
    if (!source_info.exists()) {
        ctx.log(QStringLiteral("❌ Missing file: %1").arg(source));
        plan.step = PlanStep::Missing;
        plan.cause = QStringLiteral("the source file is missing");
        return plan;
    }
    plan.size = source_info.size();

    plan.info = ffprobe_info(ctx, source, ProbeStop::OnForceStop, ProbeNeed::Now, &plan.cause);
    // Tested before the plain failure below; in the other order, a probe ended by a stop would
    // mark the file Unreadable.
    if (!plan.info && ctx.run.must_stop_now()) {
        stop_heard(ctx, messages.probe_stopped);  // the probe was killed, not the file unreadable
        return plan;
    }
    if (!plan.info) {
        ctx.log(QStringLiteral("⚠️ Could not retrieve ffprobe info for %1").arg(file));
        plan.step = PlanStep::Unreadable;
        plan.cause = QStringLiteral("ffprobe: ") + plan.cause;
        return plan;
    }
    if (messages.print_probe)
        ctx.debug(QStringLiteral("ffprobe info for %1: %2").arg(file, printed(*plan.info)));
    // An empty function means there is no check. A refusal comes before the skip rules, so such a
    // file is not counted as skipped.
    if (ready && !ready()) {
        plan.step = PlanStep::NotReady;
        return plan;
    }

    if (should_skip_encoding(*plan.info, VideoChoice::read(s).resolution, s)) {
        ctx.run.skipped_files += 1;
        ctx.run.skipped_size_total += plan.size;
        const QString size = format_size(plan.size);
        ctx.log(messages.skipped.arg(file));
        if (!messages.skipped_debug.isEmpty())
            ctx.debug(messages.skipped_debug.arg(file, size));
        ctx.view().append_history(messages.skipped_history.arg(file, size));
        plan.step = PlanStep::Skipped;
        return plan;
    }

    if (s.clip_enabled.get()) {
        // The source's video length, as the encode reads it (the same probe, taken once).
        const std::optional<double> seconds = get_video_duration(ctx, source);
        if (!seconds && ctx.run.must_stop_now()) {
            stop_heard(ctx, messages.probe_stopped);
            return plan;
        }
        // A negative start counts as 0, as in clip_range, but the setting itself is left
        // unchanged. When the length is unknown or 0 the range cannot be judged, and the file goes
        // on towards its encode.
        const double start = std::max(0.0, s.clip_start.get());
        if (seconds && *seconds > 0 && start >= *seconds) {
            // One decimal, unless it would show a start just past the end as the end itself.
            const int decimals =
                start > *seconds && QString::number(start, 'f', 1) == QString::number(*seconds, 'f', 1) ? 3 : 1;
            ctx.log(messages.clip_outside.arg(file, QString::number(start, 'f', decimals),
                                              QString::number(*seconds, 'f', decimals)));
            plan.step = PlanStep::ClipOutside;
            return plan;
        }
    }

    // Folder and output are filled in only from here on; a plan that ended earlier, as Skipped or
    // ClipOutside too, leaves both empty.
    plan.folder = output_folder_for(s, source, destination);
    plan.output = output_path_for(s, source, plan.folder);
    // exists() follows links and is false for one whose target is gone; the second test catches
    // that link, which still occupies the name.
    if (QFileInfo::exists(plan.output) || QFileInfo(plan.output).isSymLink()) {
        ctx.log(messages.existing_output.arg(file, plan.output));
        plan.step = PlanStep::ExistingOutput;
        return plan;
    }
    plan.step = PlanStep::Encode;
    return plan;
}

}  // namespace korva
