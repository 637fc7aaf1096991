#pragma once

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

    bool help = false;
    bool version = false;
    bool debug = false;
    bool quiet = false;  // only errors and the closing summary
    QStringList sets;    // --set NAME=VALUE, as given
    std::optional<QString> dest;
    std::optional<QString> source;
    std::optional<QString> report;
    std::vector<Input> inputs;  // FILE... and --add-folder, interleaved as given
    // Paths given (FILE, --add-folder, --dest, --source, --report) whose bytes
    // the file-name encoding cannot hold: as texts they would name another file.
    QStringList unreadable_names;
};

struct ParsedArguments {
    CliOptions options;
    QString error;  // a usage error, naming what is wrong; empty when fine
};

// `arguments` without the program name; `unreadable[i]` marks an argument whose
// bytes did not survive decoding (see program_arguments).
ParsedArguments parse_arguments(const QStringList& arguments, const std::vector<bool>& unreadable = {});

// Applies --set (in order; picking `encoder` makes the speed list follow it as
// in the window; with the profile rules observing the settings, a profile or
// hardware target takes effect as in the window), then --dest and --source.
// Returns a usage error naming the setting or value that does not fit (an
// unknown profile or hardware target lists the valid names), or an empty text.
QString apply_settings(const CliOptions& options, JobSettings& settings);

// Paths that must exist before anything runs: every FILE (a regular file),
// --add-folder and --source folder, and the folder the report goes into; and
// no path whose name could not be read.
QString check_paths(const CliOptions& options);

// The --help text; `defaults` supplies setting names, kinds and defaults.
QString help_text(const JobSettings& defaults);

}  // namespace korva::cli
