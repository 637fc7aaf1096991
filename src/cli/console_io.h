#pragma once

#include <QString>

#include <cstdio>

namespace korva {
class AppContext;
class PresetTraces;
}  // namespace korva

namespace korva::cli {

struct CliOptions;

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

// A run's options taken into `ctx`, as the run, a plan and a watch take them:
// the profile rules (`traces`, which lives as long as the settings are used)
// observing, then --set, --dest and --source, then the paths checked. The
// usage problem, or an empty text.
QString take_run_options(AppContext& ctx, PresetTraces& traces, const CliOptions& options);

// After start_program, before anything runs: the settings checked against this
// ffmpeg (check_run_settings). A refusal is printed as a usage error of
// `command`, with the view detached, and answers true. The notes are logged
// when asked (a queue run's start logs them itself).
bool refuse_unready_settings(AppContext& ctx, const QString& command = {}, bool log_notes = false);

}  // namespace korva::cli
