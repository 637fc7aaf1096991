// The one vocabulary of how a file's turn ended: the words reports and result
// files store (which scripts read), the words the window shows, and the way back
// from a stored word to the outcome.
#include "core/outcome.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace korva;

TEST(Outcome, EachHasItsStoredAndShownWordAndComesBackFromTheStoredOne)
{
    const struct {
        Outcome outcome;
        const char* stored;
        const char* shown;
    } cases[] = {
        {Outcome::Pending, "pending", "pending"},
        {Outcome::Running, "running", "running"},
        {Outcome::Done, "done", "done"},
        {Outcome::Skipped, "skipped", "skipped"},
        {Outcome::Failed, "failed", "failed"},
        {Outcome::ExistingOutput, "existing output", "existing output"},
        {Outcome::NotVerified, "not verified", "done (not verified)"},
    };
    QStringList stored;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(stored_text(c.outcome), QString::fromUtf8(c.stored));
        EXPECT_EQ(shown_text(c.outcome), QString::fromUtf8(c.shown));
        EXPECT_EQ(outcome_from_stored(QString::fromUtf8(c.stored)), c.outcome);
        stored << stored_text(c.outcome);
    }
    stored.removeDuplicates();
    EXPECT_EQ(size_t(stored.size()), std::size(cases)) << "each outcome has a word of its own";
}

TEST(Outcome, AWordThatNamesNoneReadsAsNone)
{
    // A shown word is not a stored one; nor is a word of another case, spacing or spelling.
    for (const char* word : {"", "done (not verified)", "Done", "DONE", " done", "done ", "not done", "existing_output",
                             "not-verified", "encode", "skip", "7"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(outcome_from_stored(QString::fromUtf8(word)), std::nullopt);
    }
}
