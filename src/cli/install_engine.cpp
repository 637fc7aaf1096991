/*
 * Runs the engine download on a console with a context and view of its own, and turns its result
 * into an exit status. The option table from install_engine_line serves both the parsing and the
 * help text, so an option added there shows up in both.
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

// Ends with an empty line, as EXIT_STATUS begins with one, because install_engine_help joins the
// option lines directly between them.
const char* const ABOUT = "Usage: korva-encoder-cli install-engine [--debug]\n"
                          "Downloads the AI upscaling engine for this system from the vendor web service,\n"
                          "checks it against its published (or pinned) SHA-256 and installs it into\n"
                          "ai_engines/ beside this program, as \"Download / Update AI Engine…\" does.\n"
                          "\n";

const char* const EXIT_STATUS = "\n"
                                "Exit status: 0 installed, 1 the install failed, 2 usage error.\n";

}  // namespace

CommandLine install_engine_line(InstallEngineArgs& args)
{
    // No argument: anything else is refused as "install-engine takes no argument".
    CommandLine line;
    // The switch writes through this pointer while the words are parsed, so args must outlive the
    // returned line.
    line.options = {switch_option({QStringLiteral("--debug")}, &args.debug,
                                  QStringLiteral("also print debug lines to standard error")),
                    help_option(QStringLiteral("show this help and exit"))};
    line.rules.command = QStringLiteral("install-engine");
    return line;
}

QString install_engine_help(const CommandLine& line)
{
    return QString::fromUtf8(ABOUT) + option_lines(line.options, 14) + QString::fromUtf8(EXIT_STATUS);
}

int install_engine(InstallEngineArgs& args)
{
    AppContext ctx(current_os_name());
    // ConsoleView drops debug lines, so this stream is their way to the console; null leaves them
    // out.
    ctx.logger.set_debug_console(args.debug ? stderr : nullptr);
    ConsoleView view;
    ctx.attach_view(&view);
    // The engine goes beside the program, wherever it was started from.
    ctx.tools.launch_path = launch_path();
    const bool installed = download_ai_engine(ctx);
    // The view is declared after ctx and so destroyed before it; detaching keeps ctx from holding
    // a dangling pointer.
    ctx.attach_view(nullptr);
    return installed ? ExitDone : ExitFailed;
}

}  // namespace korva::cli
