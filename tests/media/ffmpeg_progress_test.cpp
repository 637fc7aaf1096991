#include "media/ffmpeg_progress.h"

#include <gtest/gtest.h>

using namespace korva;

TEST(EncodeProgress, ReadsTheTimeFieldAgainstTheDuration)
{
    struct Case {
        const char* line;
        std::optional<double> duration;
        std::optional<double> percent;
    } cases[] = {
        {"frame=10 fps=0 q=0.0 size=0kB time=00:01:02.50 bitrate=N/A", 125.0, 50.0},
        {"time=00:00:01.00", 4.0, 25.0},
        {"time=01:00:00.00", 60.0, 100.0},  // beyond the duration stays at 100
        {"time=N/A bitrate=N/A", 125.0, std::nullopt},
        {"time=00:00:10.00", std::nullopt, std::nullopt},
        {"time=00:00:10.00", 0.0, std::nullopt},
        {"Stream #0:0: Video: h264", 10.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = progress_percent(c.line, c.duration);
        ASSERT_EQ(got.has_value(), c.percent.has_value()) << c.line;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.percent) << c.line;
        }
    }
}

TEST(EncodeProgress, ReadsTheSpeedField)
{
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"frame=  50 fps=0.0 q=-1.0 Lsize=  28kB time=00:00:02.00 bitrate= 113.9kbits/s speed=10.2x", 10.2},
        {"size=0kB time=00:00:00.50 bitrate=N/A speed= 0.25x", 0.25},
        {"time=00:00:01.00 speed=3x", 3.0},
        {"time=00:00:01.00 speed=N/A", std::nullopt},
        {"Stream #0:0: Video: h264", std::nullopt},
    };
    for (const auto& [line, speed] : cases) {
        const auto got = progress_speed(line);
        ASSERT_EQ(got.has_value(), speed.has_value()) << line;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *speed) << line;
        }
    }
}
