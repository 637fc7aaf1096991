/*
 * Runs the engine download as a console command. It goes through all the arguments before creating
 * an AppContext, so help and usage errors start nothing. It then attaches a ConsoleView, sets the
 * launch path and turns the yes or no of download_ai_engine into the exit status.
 */
#include "cli/install_engine.h"

#include "cli/console_io.h"

#include "cli/console_view.h"
#include "cli/run_report.h"
#include "core/app_context.h"
#include "core/paths.h"
#include "core/system_name.h"
#include "upscale/ai_engine_download.h"

#include <cstdio>

namespace korva::cli {

namespace {

const char* const HELP = "Usage: korva-encoder-cli install-engine [--debug]\n"
                         "Downloads the AI upscaling engine for this system from the vendor web service,\n"
                         "checks it against its published (or pinned) SHA-256 and installs it into\n"
                         "ai_engines/ beside this program, as \"Download / Update AI Engine…\" does.\n"
                         "\n"
                         "  --debug     also print debug lines to standard error\n"
                         "  -h, --help  show this help and exit\n"
                         "\n"
                         "Exit status: 0 installed, 1 the install failed, 2 usage error.\n";

}  // namespace

int install_engine_command(const QStringList& arguments)
{
    bool debug = false;
    // Arguments act in order, and the first help option or unknown word ends the command: "--help
    // x" prints the help and answers 0, "x --help" is a usage error.
    for (const QString& arg : arguments) {
        if (arg == QLatin1String("--debug")) {
            debug = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // HELP holds a non-ASCII ellipsis, so it is decoded as UTF-8.
            print(stdout, QString::fromUtf8(HELP));
            return ExitDone;
        } else {
            print(stderr, QStringLiteral("korva-encoder-cli: install-engine takes no argument \"%1\"\n"
                                         "Try \"korva-encoder-cli install-engine --help\" for more information.\n")
                              .arg(arg));
            return ExitUsage;
        }
    }
    AppContext ctx(current_os_name());
    ctx.logger.set_debug_console(debug ? stderr : nullptr);
    ConsoleView view;
    ctx.attach_view(&view);
    // The engine goes beside the program, wherever it was started from.
    ctx.tools.launch_path = launch_path();
    const bool installed = download_ai_engine(ctx);
    // The view is declared after ctx and so destroyed before it; ctx must not keep the pointer.
    ctx.attach_view(nullptr);
    return installed ? ExitDone : ExitFailed;
}

}  // namespace korva::cli
