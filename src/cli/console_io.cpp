/*
 * Output and start-up steps the console commands share. A caller attaches its view, then calls
 * start_program and, once that succeeds, refuse_unready_settings. Both detach the view when they
 * fail, so the caller can return at once.
 */
#include "cli/console_io.h"

#include "cli/cli_options.h"
#include "cli/run_report.h"
#include "core/app_context.h"
#include "core/program_start.h"
#include "encode/run_readiness.h"
#include "media/leftovers.h"
#include "presets/preset_traces.h"

namespace korva::cli {

void print(std::FILE* stream, const QString& text)
{
    // The length written is that of the encoded bytes, since a character outside ASCII takes more
    // than one.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int usage_error(const QString& error, const QString& command)
{
    const QString program = QLatin1String(PROGRAM);
    // For "merge" the hint reads "korva-encoder-cli merge --help"; an empty command points to the
    // program's own help.
    const QString help = command.isEmpty() ? program : program + QLatin1Char(' ') + command;
    print(stderr, QStringLiteral("%1: %2\nTry \"%3 --help\" for more information.\n").arg(program, error, help));
    return ExitUsage;
}

bool start_program(AppContext& ctx, const QString& base_dir)
{
    const QString problem = prepare_program(ctx, base_dir);
    if (problem.isEmpty()) {
        // What a killed run of ours left in the user's folders goes before anything runs.
        remove_recorded_leftovers([&ctx](const QString& line) { ctx.debug(line); });
        return true;
    }
    ctx.attach_view(nullptr);
    print(stderr, problem + QLatin1Char('\n'));
    return false;
}

QString take_run_options(AppContext& ctx, PresetTraces& traces, const CliOptions& options)
{
    // The rules must be observing before apply_settings changes anything, or a profile given with
    // --set would not set off its effects.
    traces.setup_traces();
    QString error = apply_settings(options, ctx.settings);
    if (error.isEmpty())
        error = check_paths(options);
    return error;
}

bool refuse_unready_settings(AppContext& ctx, const QString& command, bool log_notes)
{
    // True means stop here, the opposite sense of start_program. Notes are logged only when
    // nothing is refused.
    const RunReadiness readiness = check_run_settings(ctx);
    if (readiness.refusal.isEmpty()) {
        if (log_notes)
            for (const QString& note : readiness.notes)
                ctx.log(note);
        return false;
    }
    ctx.attach_view(nullptr);
    usage_error(readiness.refusal, command);
    return true;
}

}  // namespace korva::cli
