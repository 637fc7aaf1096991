/*
 * Turns the program's words into one command's run. run_commands picks the entry and passes on the
 * words; an entry built by make_command then calls read_command_line, which either settles the run
 * with an exit status or lets the command start.
 */
#include "cli/command_table.h"

#include "cli/console_io.h"
#include "cli/run_report.h"

namespace korva::cli {

std::optional<int> read_command_line(const QString& command, HelpRule rule, const CommandLine& line,
                                     const std::function<QString()>& help, const std::vector<Argument>& words)
{
    const ParseOutcome outcome = parse_options(line.options, line.rules, words);
    // When the words both ask for help and hold a problem, HelpWins prints the help and answers
    // ExitDone, while ProblemsWin falls through to the usage error below.
    const bool show_help = rule == HelpRule::HelpWins    ? outcome.help
                           : rule == HelpRule::FirstWins ? outcome.help_first
                                                         : outcome.help && outcome.problem.isEmpty();
    if (show_help) {
        print(stdout, help());
        return ExitDone;
    }
    if (!outcome.problem.isEmpty())
        return usage_error(outcome.problem, command);
    return std::nullopt;
}

int run_commands(const std::vector<Command>& commands, const Command& fallback, const std::vector<Argument>& words)
{
    // front() needs at least one word. "plan a b" runs plan with a and b; a leading "--" matches
    // no name and reaches the fallback still in place.
    if (!words.empty())
        for (const Command& command : commands)
            if (words.front().text == command.name)
                return command.run(std::vector<Argument>(words.begin() + 1, words.end()));
    return fallback.run(words);
}

QString usage_lines(const Command& fallback, const std::vector<Command>& commands)
{
    const QString program = QLatin1String(PROGRAM);
    QString text = QStringLiteral("Usage: %1 %2\n").arg(program, fallback.arguments);
    for (const Command& command : commands)
        text += QStringLiteral("   or: %1 %2 %3\n").arg(program, command.name, command.arguments);
    return text;
}

}  // namespace korva::cli
