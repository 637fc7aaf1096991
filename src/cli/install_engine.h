#pragma once

#include "cli/command_table.h"

namespace korva::cli {

struct InstallEngineArgs {
    bool debug = false;  // --debug
};

// "korva-encoder-cli install-engine [--debug]": the Upscaling tab's engine
// download, check and installation for machines without a window. Status lines
// go to standard output, the messages a window would show to standard error.
// Answers the exit status: 0 once the engine is installed, 1 when the install
// failed (a usage error, 2, is told by the command table).
int install_engine(InstallEngineArgs& args);

// Its options and help, for the command table.
CommandLine install_engine_line(InstallEngineArgs& args);
QString install_engine_help(const CommandLine& line);

}  // namespace korva::cli
