// The one table of numeric ranges: every number setting has one, and the
// choice lists of the window are built from it.
#include "core/job_settings.h"
#include "core/option_tables.h"
#include "core/setting_ranges.h"

#include <gtest/gtest.h>

using namespace korva;

// Walks the settings' own list, so a newly declared number setting without a range fails here with
// no change to the test.
TEST(SettingRanges, EveryNumberSettingHasOneHoldingItsDefault)
{
    const JobSettings s("Linux");
    for (const Setting* setting : s.all()) {
        const bool number = setting->kind() == SettingKind::Whole || setting->kind() == SettingKind::Real;
        const NumberRange* range = range_of(setting->name());
        // Works in both directions: a number without a range fails, and so does a range given to a
        // setting of another kind.
        EXPECT_EQ(range != nullptr, number) << setting->name().toStdString();
        if (range) {
            EXPECT_TRUE(range->contains(setting->value().toDouble())) << setting->name().toStdString();
        }
    }
    // An empty text means that no setting is out of range.
    EXPECT_EQ(first_range_problem(s), "");
}

TEST(SettingRanges, AValueOutsideIsNamedWithTheRangeAndTheEndsAreInside)
{
    // The rows probe both ends and the nearest values beyond them. A range without an upper limit
    // is worded as "0 or more", so clip_start and clip_end expect another sentence than the rest.
    struct Case {
        const char* name;
        const char* value;
        QString problem;  // empty: inside
    } cases[] = {
        {"quality", "99", "quality must be between 16 and 32 (got 99)"},
        {"quality", "15", "quality must be between 16 and 32 (got 15)"},
        {"quality", "33", "quality must be between 16 and 32 (got 33)"},
        {"quality", "16", ""},
        {"quality", "32", ""},
        {"delay", "-5", "delay must be between 0 and 60 (got -5)"},
        {"delay", "61", "delay must be between 0 and 60 (got 61)"},
        {"delay", "0", ""},
        {"delay", "60", ""},
        {"delay", "7", ""},  // between the list's steps, as a typed value
        {"audio_volume", "0.09", "audio_volume must be between 0.1 and 2 (got 0.09)"},
        {"audio_volume", "2.01", "audio_volume must be between 0.1 and 2 (got 2.01)"},
        {"audio_volume", "0.1", ""},
        {"audio_volume", "2.0", ""},
        {"clip_start", "-0.5", "clip_start must be 0 or more (got -0.5)"},
        {"clip_end", "-1", "clip_end must be 0 or more (got -1)"},
        {"clip_end", "86400", ""},
        {"max_retries", "11", "max_retries must be between 0 and 10 (got 11)"},
        {"max_retries", "-1", "max_retries must be between 0 and 10 (got -1)"},
        {"max_retries", "10", ""},
        {"max_retries", "0", ""},
        {"parallel_jobs", "9", "parallel_jobs must be between 1 and 8 (got 9)"},
        {"parallel_jobs", "0", "parallel_jobs must be between 1 and 8 (got 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Fresh settings for each row: a bad value left by an earlier row could be the first
        // problem found, in place of the one under test.
        JobSettings s("Linux");
        Setting* setting = s.find(c.name);
        ASSERT_NE(setting, nullptr);
        // Setting and judging are separate steps. The text 99 is a valid whole number, so quality
        // takes it, and the range check is what objects.
        ASSERT_TRUE(setting->set_from_text(c.value));
        EXPECT_EQ(range_problem(*setting), c.problem);
        EXPECT_EQ(first_range_problem(s), c.problem);
    }
    // Text settings have no range, whatever they hold.
    JobSettings s("Linux");
    // The value looks like a negative number, but the setting's kind is what decides, not its
    // contents.
    s.sample_rate.set("-3");
    EXPECT_EQ(range_problem(s.sample_rate), "");
}

TEST(SettingRanges, TheWindowsListsSpanTheirRanges)
{
    // Thirteen entries in steps of five; the steps limit the list and not the setting, which also
    // takes 7.
    EXPECT_EQ(delay_choices(),
              (QStringList{"0", "5", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55", "60"}));
    // Quarter steps, except that the list opens with 0.1, the lowest volume allowed, and not with
    // zero.
    EXPECT_EQ(audio_volume_choices(), (QStringList{"0.1", "0.25", "0.5", "0.75", "1.0", "1.25", "1.5", "1.75", "2.0"}));
    for (const QString& choice : delay_choices())
        EXPECT_TRUE(kDelayRange.contains(choice.toDouble())) << choice.toStdString();
    // The ends are compared as numbers, since the list holds text. Moving an end of the range
    // without the list, or the list without the range, fails here.
    EXPECT_DOUBLE_EQ(audio_volume_choices().first().toDouble(), kAudioVolumeRange.min);
    EXPECT_DOUBLE_EQ(audio_volume_choices().last().toDouble(), kAudioVolumeRange.max);
}
