/*
 * Feeds literal ffmpeg output lines to the readers of progress, speed and failure cause, and
 * compares the answers with tables of expected values. No process is started, so the lines in the
 * tables are the whole input. The progress and speed readers judge one line at a time and give an
 * empty optional when it holds nothing usable. FailureCause keeps state instead: it is shown a
 * run's lines in order and then asked for its text with the exit code.
 */
#include "media/failure_cause.h"
#include "media/ffmpeg_progress.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace korva;

TEST(EncodeProgress, ReadsTheTimeFieldAgainstTheDuration)
{
    // 00:01:02.50 is 62.5 seconds, so against 125 it makes 50 percent. An hour against a 60 second
    // clip is held at 100. An unknown or zero duration gives nothing, since there is no length to
    // divide by.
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
        // A mismatch ends the test here, so inside the branch below both optionals are known to
        // hold a value.
        ASSERT_EQ(got.has_value(), c.percent.has_value()) << c.line;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.percent) << c.line;
        }
    }
}

TEST(EncodeProgress, ReadsTheSpeedField)
{
    // ffmpeg pads short numbers, so blanks between "speed=" and the digits have to be accepted, as
    // in "speed= 0.25x".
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

TEST(FailureCause, TakesTheLastLineThatNamesACauseOverTheGenericEnding)
{
    // In the first row the closing error replaces the trailer error before it, and "Conversion
    // failed!" after it does not count. That generic line is the answer only when nothing better
    // was seen. A progress line is passed over even with "error=0" in it, which leaves the exit
    // status to report.
    const struct {
        const char* name;
        QStringList lines;
        int exit_code;
        QString cause;
    } cases[] = {
        {"a full disk, as ffmpeg 5 reports it",
         {"Stream mapping:", "frame=  120 fps=0.0 q=-1.0 size=     256kB time=00:00:04.00 bitrate= 524.3kbits/s",
          "Error writing trailer of /d/a.korva-partial.mp4: No space left on device",
          "video:259kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown",
          "Error closing file /d/a.korva-partial.mp4: No space left on device", "Conversion failed!"},
         1,
         "Error closing file /d/a.korva-partial.mp4: No space left on device"},
        {"an unknown encoder", {"Unknown encoder 'libfoo'"}, 1, "Unknown encoder 'libfoo'"},
        {"a codec the format cannot hold",
         {"[webm @ 0x55d1614ffa80] Only VP8 or VP9 or AV1 video and Vorbis or Opus audio are supported for WebM.",
          "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument",
          "Error initializing output stream 0:0 -- ", "Conversion failed!"},
         1,
         "Could not write header for output file #0 (incorrect codec parameters ?): Invalid argument"},
        {"only the generic ending",
         {"Stream mapping:", "video:0kB audio:0kB muxing overhead: unknown", "Conversion failed!"},
         1,
         "Conversion failed!"},
        {"progress lines tell no cause",
         {"frame=  1 fps=0.0 q=0.0 size=0kB time=00:00:00.00 bitrate=N/A error=0"},
         1,
         "exit status 1"},
        {"nothing said, killed", {}, -1, "the process ended abnormally"},
        // Some builds end a run whose output could not be written with status 0.
        {"a full disk with status 0",
         {"av_interleaved_write_frame(): No space left on device",
          "Error writing trailer of /d/a.korva-partial.mp4: No space left on device"},
         0,
         "av_interleaved_write_frame(): No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh object, because a cause seen in one row would otherwise still be
        // there for the next.
        FailureCause cause;
        for (const QString& line : c.lines)
            cause.see(line);
        EXPECT_EQ(cause.text(c.exit_code), c.cause);
        // The row's name is part of the expectation: write_failed() must be true exactly for names
        // holding "full disk". Keep that wording when renaming or adding rows.
        EXPECT_EQ(cause.write_failed(), QString(c.name).contains("full disk"));
    }
}
