#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace korva::cli {

// One word of the command line: its text, and whether its bytes survived
// decoding (see program_arguments); as a text an unreadable name would name another file.
struct Argument {
    QString text;
    bool unreadable = false;
};

// The words of a command line with their readability, `unreadable[i]` for `texts[i]`.
std::vector<Argument> arguments_of(const QStringList& texts, const std::vector<bool>& unreadable = {});

// One option of a command: how it is spelt, what it takes, its lines in the help
// and where its value goes.
struct Option {
    QStringList spellings;   // as the help lists them: "-q", "--quiet"
    QString value_name;      // empty for a switch
    QString help;            // its lines in the help, '\n' between them
    bool repeats = false;    // each use adds to a list; otherwise the last use wins
    bool asks_help = false;  // -h, --help: the command's help instead of its work
    QString missing;         // the problem when the value is missing; empty: "option NAME needs a value"
    // Stores the value (a switch gets an empty one); answers a usage problem, or an empty text.
    std::function<QString(const Argument&)> take;

    bool takes_value() const { return !value_name.isEmpty(); }
};

// An option that takes nothing yet (its `take`, `missing` and `repeats` set after).
Option plain_option(const QStringList& spellings, const QString& value_name, const QString& help);
Option switch_option(const QStringList& spellings, bool* target, const QString& help);
Option help_option(const QString& help);
Option text_option(const QStringList& spellings, const QString& value_name, std::optional<QString>* target,
                   const QString& help);
Option list_option(const QStringList& spellings, const QString& value_name, QStringList* target, const QString& help);

// How a command reads its words.
struct ParseRules {
    QString command;             // its name, for "NAME takes no argument"
    bool joined_values = false;  // "--name=value" as well as "--name value"
    // A word that starts so (and is more than that) is an option; any other an argument.
    QString option_prefix = QStringLiteral("-");
    // Takes a word that is not an option; none: the command takes no argument, and
    // anything it does not know is refused as "NAME takes no argument".
    std::function<QString(const Argument&)> positional;
};

// Rules for a command whose arguments are "--" options and plain words, the
// words collected in `words` as given.
ParseRules words_after_options(const QString& command, QStringList* words);

// What the words asked for: the first usage problem (none when empty) and
// whether help was asked, before that problem or after it.
struct ParseOutcome {
    QString problem;
    bool help = false;
    bool help_first = false;  // asked before the first problem (or with none)
};

// Reads `words` left to right, giving each value to its option's `take` and each
// argument to `rules.positional`; "--" ends the options of a command that takes
// arguments. After the first problem the words are only read for a help request.
ParseOutcome parse_options(const std::vector<Option>& options, const ParseRules& rules,
                           const std::vector<Argument>& words);

// The options as a help lists them: spellings and value name, the help from
// `column` on (its further lines indented as far).
QString option_lines(const std::vector<Option>& options, int column);

}  // namespace korva::cli
