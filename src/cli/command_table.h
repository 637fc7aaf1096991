#pragma once

#include "cli/option_parser.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace korva::cli {

// When a command's words ask for help and hold a usage problem as well.
enum class HelpRule {
    FirstWins,    // whichever comes first
    ProblemsWin,  // the problem is told wherever it is
    HelpWins,     // the help is shown wherever it is asked
};

// A command's options and how it reads its words, bound to the results of one run.
struct CommandLine {
    std::vector<Option> options;
    ParseRules rules;
};

// One entry of the program's table of commands.
struct Command {
    QString name;       // the word that picks it
    QString arguments;  // as the program's usage lists them
    // Its help is the program's: its usage errors point to "korva-encoder-cli --help".
    bool program_help = false;
    std::function<int(const std::vector<Argument>&)> run;  // the words after its name
};

// Reads `words` by `line`: prints `help()` (answering ExitDone) or a usage error
// of `command` (answering ExitUsage) when the words call for it; nothing when the
// command is to run with what its options took.
std::optional<int> read_command_line(const QString& command, HelpRule rule, const CommandLine& line,
                                     const std::function<QString()>& help, const std::vector<Argument>& words);

// A table entry for a command with typed results `Args`: `declare` binds its
// options to them, `help` gives its --help text, `run` does its work.
template <class Args>
Command make_command(const QString& name, const QString& arguments, HelpRule rule, CommandLine (*declare)(Args&),
                     QString (*help)(const CommandLine&), int (*run)(Args&), bool program_help = false)
{
    const QString hint = program_help ? QString() : name;
    return {name, arguments, program_help, [=](const std::vector<Argument>& words) {
                Args args;
                const CommandLine line = declare(args);
                if (const auto status = read_command_line(
                        hint, rule, line, [&] { return help(line); }, words))
                    return *status;
                return run(args);
            }};
}

// Runs the command the first word names with the words after it, or else
// `fallback` with all of them ("--" first lets a file named like a command through).
int run_commands(const std::vector<Command>& commands, const Command& fallback, const std::vector<Argument>& words);

// "Usage: korva-encoder-cli ARGUMENTS" of `fallback`, then one "   or:" line per command.
QString usage_lines(const Command& fallback, const std::vector<Command>& commands);

}  // namespace korva::cli
