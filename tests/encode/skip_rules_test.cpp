// The skip rules: one table, the same verdict for the run and the details window.
#include "core/job_settings.h"
#include "encode/skip_rules.h"
#include "media/probe.h"

#include <gtest/gtest.h>

#include <string>

using namespace korva;

TEST(SkipRules, SkipOnlyWhenEverySelectedRuleHolds)
{
    struct Case {
        bool hevc, low, same;
        ProbeSummary info;
        const char* target;
        bool skip;
    } cases[] = {
        {false, false, false, {"hevc", 640, 360, 100, "mov", ""}, "Original", false},  // no rules, no skip
        {true, false, false, {"hevc", 640, 360, 9000000, "mov", ""}, "Original", true},
        {true, false, false, {"h264", 640, 360, 100, "mov", ""}, "Original", false},
        {false, true, false, {"h264", 640, 360, 0, "mov", ""}, "Original", true},  // no overall bit rate counts as low
        {false, true, false, {"h264", 640, 360, 1500000, "mov", ""}, "Original", false},  // exactly 1.5 Mbit/s is not
                                                                                          // low
        {false, true, false, {"h264", 640, 360, 1499999, "mov", ""}, "Original", true},
        {true, true, true, {"hevc", 1920, 1080, 1200000, "mov", ""}, "Original", true},
        {true, true, true, {"hevc", 1920, 1080, 2000000, "mov", ""}, "Original", false},
        {false, false, true, {"h264", 1080, 1920, 0, "mov", ""}, "1920x1080", false},  // portrait
        {false, false, true, {"h264", 1920, 1080, 0, "mov", ""}, "1920x1080", true},
        {false, false, true, {"h264", 0, 1080, 0, "mov", ""}, "Original", false},
        {false, false, true, {"h264", 1280, 720, 0, "mov", ""}, "1920x1080", false},
        {false, true, false, {"h264", 640, 360, 1500999, "mov", ""}, "Original", false},  // 1500 kbit/s in the snapshot
    };
    for (const Case& c : cases) {
        JobSettings s("Linux");
        s.skip_if_hevc.set(c.hevc);
        s.skip_if_low_bitrate.set(c.low);
        s.skip_if_same_resolution.set(c.same);
        const std::string shown = c.info.codec.toStdString() + " " + std::to_string(c.info.width) + "x" +
                                  std::to_string(c.info.height) + " " + std::to_string(c.info.bitrate);
        EXPECT_EQ(should_skip_encoding(c.info, c.target, s), c.skip) << shown;
        // The details window judges the snapshot a queue item keeps of the same probe: the same verdict.
        EXPECT_EQ(judge_skip(SkipFacts::of_snapshot(quick_summary(c.info)), c.target, s).skip, c.skip) << shown;
    }
}

TEST(SkipRules, ASourceThatCouldNotBeProbedMatchesNoRule)
{
    JobSettings s("Linux");
    s.skip_if_low_bitrate.set(true);
    const SkipVerdict verdict = judge_skip(SkipFacts::of_snapshot(quick_summary(std::nullopt)), "Original", s);
    EXPECT_FALSE(verdict.skip);
    ASSERT_EQ(verdict.rules.size(), 3u);
    EXPECT_EQ(verdict.rules[1].name, "skip_if_low_bitrate");
    EXPECT_TRUE(verdict.rules[1].on);
    EXPECT_FALSE(verdict.rules[1].matched);
}
