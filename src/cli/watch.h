#pragma once

#include "cli/cli_options.h"
#include "cli/command_table.h"

#include <optional>

namespace korva::cli {

// What `korva-encoder-cli watch --source DIR --dest DIR [OPTION]...` was given.
struct WatchArgs {
    CliOptions options;  // --set, --dest, --source, --report, --debug, --quiet
    bool once = false;   // look once, encode what is new and settled, end
    bool poll = false;   // whole looks only, no change notifications
    std::optional<QString> ledger;
};

CommandLine watch_line(WatchArgs& args);
QString watch_help(const CommandLine& line);
// Encodes every video that appears or changes beneath the source once it has
// settled, until stopped (or once, with --once). Exit status as a run's.
int watch(WatchArgs& args);

}  // namespace korva::cli
