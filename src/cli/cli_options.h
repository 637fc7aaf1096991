#pragma once

#include "cli/command_table.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korva {
struct JobSettings;
}

namespace korva::cli {

// What the command line asks for, in the order given.
struct CliOptions {
    struct Input {
        bool folder = false;  // --add-folder DIR, else a FILE
        QString path;
    };

    bool version = false;
    bool debug = false;
    bool quiet = false;  // only errors and the closing summary
    QStringList sets;    // --set NAME=VALUE, as given
    std::optional<QString> dest;
    std::optional<QString> source;
    std::optional<QString> report;
    std::optional<QString> journal;  // --journal FILE: keep the queue there
    std::optional<QString> resume;   // --resume FILE: continue the queue kept there
    std::vector<Input> inputs;       // FILE... and --add-folder, interleaved as given
    // Paths given (FILE, --add-folder, --dest, --source, --report) whose bytes
    // the file-name encoding cannot hold: as texts they would name another file.
    QStringList unreadable_names;
};

// The options of a run (FILE... and --add-folder, --set, --dest, ...), as the
// help lists them, bound to `options`; a plan takes them too.
std::vector<Option> run_options(CliOptions& options);

// How a run reads its words: "--name=value" accepted, FILE... taken into `options`.
CommandLine run_command_line(CliOptions& options);

// A run's command line with the queue journal's options (--journal, --resume),
// which only the run command takes.
CommandLine queue_run_command_line(CliOptions& options);

// Applies --set (in order; picking `encoder` makes the speed list follow it as
// in the window; with the profile rules observing the settings, a profile or
// hardware target takes effect as in the window), then --dest and --source.
// Returns a usage error naming the setting or value that does not fit (an
// unknown profile or hardware target lists the valid names), or an empty text.
QString apply_settings(const CliOptions& options, JobSettings& settings);

// Paths that must exist before anything runs: every FILE (a regular file),
// --add-folder and --source folder, the folder the report and the journal go
// into and the journal --resume continues; and no path whose name could not
// be read. --resume takes no FILE or --add-folder, and --journal beside it
// names the same file.
QString check_paths(const CliOptions& options);

// The --help text below `usage` (the program's usage lines); `line` lists the
// options, `defaults` supplies setting names, kinds and defaults.
QString help_text(const JobSettings& defaults, const QString& usage, const CommandLine& line);

}  // namespace korva::cli
