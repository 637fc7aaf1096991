/*
 * Turns a command's words into stored values and one outcome, driven by a table of options. The
 * builder functions make entries whose `take` closures write through a caller's pointer, so those
 * targets must outlive every parse that uses the table. parse_options looks words up in the table,
 * hands values to `take` or to the positional rule, and keeps the first problem text. option_lines
 * prints the same table as help, so both work from one list of spellings and value names.
 */
#include "cli/option_parser.h"

namespace korva::cli {

std::vector<Argument> arguments_of(const QStringList& texts, const std::vector<bool>& unreadable)
{
    std::vector<Argument> words;
    // `unreadable` may be shorter than `texts`, or empty as by default: words past its end count
    // as readable.
    for (qsizetype i = 0; i < texts.size(); ++i)
        words.push_back({texts[i], static_cast<size_t>(i) < unreadable.size() && unreadable[static_cast<size_t>(i)]});
    return words;
}

Option plain_option(const QStringList& spellings, const QString& value_name, const QString& help)
{
    Option option;
    option.spellings = spellings;
    option.value_name = value_name;
    option.help = help;
    return option;
}

Option switch_option(const QStringList& spellings, bool* target, const QString& help)
{
    // The empty value name is what makes this a switch: takes_value() then answers false, so the
    // parser leaves the following word alone.
    Option option = plain_option(spellings, {}, help);
    option.take = [target](const Argument&) {
        *target = true;
        return QString();
    };
    return option;
}

Option help_option(const QString& help)
{
    Option option = plain_option({QStringLiteral("-h"), QStringLiteral("--help")}, {}, help);
    option.asks_help = true;
    return option;
}

Option text_option(const QStringList& spellings, const QString& value_name, std::optional<QString>* target,
                   const QString& help)
{
    Option option = plain_option(spellings, value_name, help);
    // Each use overwrites the last, and a target still without a value tells that the option was
    // not given, unlike one given with an empty text.
    option.take = [target](const Argument& value) {
        *target = value.text;
        return QString();
    };
    return option;
}

Option list_option(const QStringList& spellings, const QString& value_name, QStringList* target, const QString& help)
{
    Option option = plain_option(spellings, value_name, help);
    option.repeats = true;
    option.take = [target](const Argument& value) {
        *target << value.text;
        return QString();
    };
    return option;
}

namespace {

// Exact, case-sensitive match; the first entry wins if two share a spelling. The pointer goes into
// the caller's vector, so it holds only while that vector is unchanged.
const Option* find_option(const std::vector<Option>& options, const QString& name)
{
    for (const Option& option : options)
        if (option.spellings.contains(name))
            return &option;
    return nullptr;
}

}  // namespace

ParseRules words_after_options(const QString& command, QStringList* words)
{
    ParseRules rules;
    rules.command = command;
    // With this prefix a word such as "-x" is collected as a plain word, unless an option is spelt
    // so.
    rules.option_prefix = QStringLiteral("--");
    rules.positional = [words](const Argument& word) {
        *words << word.text;
        return QString();
    };
    return rules;
}

ParseOutcome parse_options(const std::vector<Option>& options, const ParseRules& rules,
                           const std::vector<Argument>& words)
{
    ParseOutcome outcome;
    // Only the first problem is told; later words are still read for a help request.
    const auto problem = [&outcome](const QString& text) {
        if (outcome.problem.isEmpty())
            outcome.problem = text;
    };
    // Once there is a problem nothing more is stored, but values stored before it stay in their
    // targets. A text returned by `take` becomes the problem itself.
    const auto store = [&](const std::function<QString(const Argument&)>& take, const Argument& value) {
        if (outcome.problem.isEmpty() && take)
            problem(take(value));
    };
    bool options_ended = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const Argument& word = words[i];
        const QString& arg = word.text;
        if (options_ended) {
            store(rules.positional, word);
            continue;
        }
        // The first "--" is dropped and a second one is an ordinary argument. Without a positional
        // rule it falls through to the lookup like any other word.
        if (arg == QLatin1String("--") && rules.positional) {
            options_ended = true;
            continue;
        }
        QString name = arg;
        std::optional<Argument> joined;
        if (rules.joined_values && arg.startsWith(QLatin1String("--"))) {
            // Splits at the first '=': "--name=a=b" gives the value "a=b", and "--name=" an empty
            // value that still counts as joined. The value inherits the readability of the whole
            // word.
            if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
                name = arg.left(eq);
                joined = Argument{arg.mid(eq + 1), word.unreadable};
            }
        }
        const Option* option = find_option(options, name);
        if (!option) {
            // The prefix alone is no option: under the default rules a lone "-" is passed on as an
            // argument.
            const bool option_word = arg.startsWith(rules.option_prefix) && arg.size() > rules.option_prefix.size();
            if (!rules.positional)
                problem(QStringLiteral("%1 takes no argument \"%2\"").arg(rules.command, arg));
            else if (option_word)
                problem(QStringLiteral("unknown option: %1").arg(name));
            else
                store(rules.positional, word);
            continue;
        }
        if (!option->takes_value() && joined) {
            problem(QStringLiteral("option %1 takes no value").arg(name));
            continue;
        }
        if (option->asks_help) {
            // "--help --bad" sets help_first, "--bad --help" sets only `help`. Once true it stays
            // true, whatever problem follows.
            outcome.help_first = outcome.help_first || outcome.problem.isEmpty();
            outcome.help = true;
            continue;
        }
        if (!option->takes_value()) {
            store(option->take, word);
            continue;
        }
        if (joined) {
            store(option->take, *joined);
        } else if (i + 1 < words.size()) {
            // The next word is the value whatever it looks like: in "--name --help" the second
            // word asks for no help. The index moves on even when a problem keeps the value from
            // being stored, so it is not read again as an option.
            store(option->take, words[++i]);
        } else {
            problem(option->missing.isEmpty() ? QStringLiteral("option %1 needs a value").arg(name) : option->missing);
        }
    }
    return outcome;
}

QString option_lines(const std::vector<Option>& options, int column)
{
    QString text;
    const QString indent(column, QLatin1Char(' '));
    for (const Option& option : options) {
        if (option.help.isEmpty())
            continue;
        QString left = QStringLiteral("  ") + option.spellings.join(QStringLiteral(", "));
        if (option.takes_value())
            left += QLatin1Char(' ') + option.value_name;
        const QStringList lines = option.help.split(QLatin1Char('\n'));
        // With column 20 the left part is padded to 19 and one space follows, so the help starts
        // where the 20 spaces of `indent` end. A longer left part is not cut; it pushes its first
        // help line to the right.
        text += left.leftJustified(column - 1) + QLatin1Char(' ') + lines.first() + QLatin1Char('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            text += indent + lines[i] + QLatin1Char('\n');
    }
    return text;
}

}  // namespace korva::cli
