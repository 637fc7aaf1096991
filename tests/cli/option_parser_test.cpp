// The option parser the console commands share, on words as a shell hands them over.
#include "cli/option_parser.h"

#include <gtest/gtest.h>

namespace korva::cli {
namespace {

// A command with a switch, a value, a repeating value and FILE arguments.
struct Taken {
    bool debug = false;
    // Stays unset until --dest is taken, so an option that was never given can be told from one
    // given an empty value.
    std::optional<QString> dest;
    QStringList sets;
    QStringList files;
    QStringList unreadable;
};

// The options refer back into t, so t must outlive the parse that uses them. Results pile up in
// t's lists, which is why a test that compares them starts from a fresh Taken.
std::vector<Option> options_of(Taken& t)
{
    Option dest = text_option({"--dest"}, "DIR", &t.dest, "destination folder");
    // Takes the place of the take that text_option set up, so it has to store the value in t.dest
    // itself. An unreadable value is noted and still stored. The empty string returned means the
    // value raised no problem.
    dest.take = [&t](const Argument& value) {
        if (value.unreadable)
            t.unreadable << value.text;
        t.dest = value.text;
        return QString();
    };
    // The order here is the order of the help listing checked in the last test, and the line break
    // in the first description becomes a second line there.
    return {list_option({"--set"}, "NAME=VALUE", &t.sets, "set a setting\n(repeatable)"), dest,
            switch_option({"--debug"}, &t.debug, "debug lines"), help_option("show this help")};
}

ParseRules rules_of(Taken& t, bool joined, const QString& prefix)
{
    // With joined_values off, "--dest=d" is looked up as one whole name and not split at the
    // equals sign. The prefix decides which words count as options: under "-" the word "-x" is an
    // unknown option, under "--" the word "-5" is an argument.
    ParseRules rules;
    rules.command = "cmd";
    rules.joined_values = joined;
    rules.option_prefix = prefix;
    // Setting this is what lets a command accept plain arguments; the test after the table leaves
    // it unset and gets a refusal.
    rules.positional = [&t](const Argument& file) {
        t.files << file.text;
        return QString();
    };
    return rules;
}

TEST(OptionParser, FillsTypedResultsAndTellsTheFirstProblem)
{
    // A row gives the words, the two rules that vary and the full expected result, so an empty
    // field also checks that nothing was collected there.
    const struct {
        const char* name;
        QStringList words;
        bool joined;
        QString prefix;
        QString problem;
        QStringList files;
        QStringList sets;
        QString dest;
        bool help;
        bool help_first;
    } cases[] = {
        {"values, repeats and files in order",
         {"a", "--set", "x=1", "--dest", "d", "--set=y=2", "b"},
         true,
         "-",
         {},
         {"a", "b"},
         {"x=1", "y=2"},
         "d",
         false,
         false},
        {"the last single value wins", {"--dest", "d1", "--dest=d2"}, true, "-", {}, {}, {}, "d2", false, false},
        {"a value is taken even when it looks like an option",
         {"--dest", "--debug"},
         true,
         "-",
         {},
         {},
         {},
         "--debug",
         false,
         false},
        {"-- ends the options",
         {"--", "--debug", "-h", "--"},
         true,
         "-",
         {},
         {"--debug", "-h", "--"},
         {},
         {},
         false,
         false},
        {"a lone dash is a file", {"-"}, true, "-", {}, {"-"}, {}, {}, false, false},
        {"unknown option named without its value",
         {"--bogus=1", "a"},
         true,
         "-",
         "unknown option: --bogus",
         {},
         {},
         {},
         false,
         false},
        {"unknown short option", {"-x"}, true, "-", "unknown option: -x", {}, {}, {}, false, false},
        {"a switch takes no value",
         {"--debug=yes"},
         true,
         "-",
         "option --debug takes no value",
         {},
         {},
         {},
         false,
         false},
        {"a missing value", {"a", "--dest"}, true, "-", "option --dest needs a value", {"a"}, {}, {}, false, false},
        {"without joined values the whole word is unknown",
         {"--dest=d"},
         false,
         "--",
         "unknown option: --dest=d",
         {},
         {},
         {},
         false,
         false},
        {"with a -- prefix one dash is an argument", {"-5"}, false, "--", {}, {"-5"}, {}, {}, false, false},
        {"help before a problem", {"-h", "--bogus"}, true, "-", "unknown option: --bogus", {}, {}, {}, true, true},
        {"help after a problem",
         {"--bogus", "--help", "a"},
         true,
         "-",
         "unknown option: --bogus",
         {},
         {},
         {},
         true,
         false},
        {"only the first problem",
         {"--bogus", "--worse"},
         true,
         "-",
         "unknown option: --bogus",
         {},
         {},
         {},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Taken t;
        std::vector<Argument> words;
        for (const QString& w : c.words)
            words.push_back({w, false});
        // Arguments before the first problem are kept and later ones are not: "a --dest" leaves
        // "a" in files, while "--bogus=1 a" leaves none. Help is still noticed after a problem,
        // and help_first tells which came first.
        const ParseOutcome outcome = parse_options(options_of(t), rules_of(t, c.joined, c.prefix), words);
        EXPECT_EQ(outcome.problem, c.problem);
        EXPECT_EQ(outcome.help, c.help);
        EXPECT_EQ(outcome.help_first, c.help_first);
        EXPECT_EQ(t.files, c.files);
        EXPECT_EQ(t.sets, c.sets);
        // An unset dest reads as an empty string here, which matches the rows that leave it out.
        EXPECT_EQ(t.dest.value_or(QString()), c.dest);
    }
}

TEST(OptionParser, ACommandWithoutArgumentsRefusesAnythingElseByItsName)
{
    Taken t;
    ParseRules rules;
    rules.command = "cmd";
    // With no positional handler the message quotes the word whole, even "--" and "--debug=1",
    // although --debug is a known switch.
    for (const QString word : {"--", "file", "--bogus", "--debug=1"}) {
        const ParseOutcome outcome = parse_options(options_of(t), rules, arguments_of({word}));
        EXPECT_EQ(outcome.problem, QStringLiteral("cmd takes no argument \"%1\"").arg(word));
    }
}

TEST(OptionParser, KeepsWhetherANameWasReadable)
{
    Taken t;
    // The flags pair up with the words by position. In "--dest=worse" the flag belongs to the
    // whole word and must carry over to the "worse" split off from it.
    const ParseOutcome outcome = parse_options(options_of(t), rules_of(t, true, "-"),
                                               arguments_of({"--dest", "bad", "--dest=worse"}, {false, true, true}));
    // The parser hands the flag on and raises no problem of its own; what to do about an
    // unreadable value is left to take.
    EXPECT_EQ(outcome.problem, QString());
    EXPECT_EQ(t.unreadable, (QStringList{"bad", "worse"}));
}

TEST(OptionParser, ListsOptionsInAColumn)
{
    Taken t;
    // Descriptions start after 21 characters: "  --dest DIR" is 12 long, so 9 spaces follow. A
    // continuation line is indented by the full 21.
    EXPECT_EQ(option_lines(options_of(t), 21), QStringLiteral("  --set NAME=VALUE   set a setting\n"
                                                              "                     (repeatable)\n"
                                                              "  --dest DIR         destination folder\n"
                                                              "  --debug            debug lines\n"
                                                              "  -h, --help         show this help\n"));
}

}  // namespace
}  // namespace korva::cli
