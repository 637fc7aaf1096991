/*
 * Prepares and runs one ffmpeg encode, either straight into its output or through a partial file
 * that gets the final name only after success. For the second way open_partial_output comes first,
 * because the command vector has to name the partial file it creates; encode_into_partial then
 * runs that vector.
 */
#include "encode/encode_runner.h"

#include "core/app_context.h"
#include "encode/output_naming.h"

#include <QDir>
#include <QFileInfo>

namespace korva {

ChildLoop encode_loop(const QString& file, const QString& output, std::optional<double> duration, EncodeStyle style)
{
    ChildLoop loop;
    loop.sub_related_echo = style == EncodeStyle::Batch;
    loop.duration = duration;
    loop.force_stop_message = style == EncodeStyle::Batch ? QStringLiteral("💥 Force stop! Killing ffmpeg process.")
                                                          : QStringLiteral("💥 Force stop! Killing ffmpeg.");
    loop.required_output = output;
    loop.failure_message = QStringLiteral("❌ Error during encoding: %1").arg(file);
    loop.file = file;
    loop.report_progress = true;
    return loop;
}

EncodeRun run_encode(AppContext& ctx, const QStringList& vector, const QString& file, const QString& output,
                     std::optional<double> duration, EncodeStyle style)
{
    return run_child_loop(ctx, vector, encode_loop(file, output, duration, style));
}

std::unique_ptr<PartialOutput> open_partial_output(AppContext& ctx, const QString& output, QString* error)
{
    // A bare name such as "a.mp4" gives ".", and mkpath also succeeds when the folder is already
    // there. `error` must not be null.
    const QString folder = QFileInfo(output).path();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("could not create folder %1").arg(folder);
        return nullptr;
    }
    return PartialOutput::create(
        output, [&ctx](const QString& line) { ctx.debug(line); }, error);
}

EncodeRun encode_into_partial(AppContext& ctx, PartialOutput& partial, const QStringList& vector, ChildLoop loop)
{
    // Whatever output the loop came with, success has to be judged by the file this child writes.
    loop.required_output = partial.path();
    EncodeRun run = run_child_loop(ctx, vector, loop);
    // publish runs only after Success, so a child that failed or was stopped keeps its own result.
    if (run.result == EncodeResult::Success && !partial.publish(&run.error))
        run.result = EncodeResult::NotPublished;
    return run;
}

}  // namespace korva
