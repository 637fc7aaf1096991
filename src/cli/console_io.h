#pragma once

#include <QString>

#include <cstdio>

namespace korva {
class AppContext;
}

namespace korva::cli {

// The console program's name, as its messages give it.
inline constexpr const char* PROGRAM = "korva-encoder-cli";

// Writes `text` as UTF-8 and flushes.
void print(std::FILE* stream, const QString& text);

// Prints a usage error with the hint to `--help` (of `command` when given) and
// answers the usage exit status.
int usage_error(const QString& error, const QString& command = {});

// Start-up shared by the console commands, with `view` attached: the tools
// beside the program in `base_dir`, its version, the counters. False (the
// problem printed, the view detached) when ffprobe is unusable.
bool start_program(AppContext& ctx, const QString& base_dir);

}  // namespace korva::cli
