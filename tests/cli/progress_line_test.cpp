// The console's progress line, with one file encoding and with several.
#include "cli/progress_line.h"
#include "core/run_monitor.h"
#include "core/run_state.h"

#include <gtest/gtest.h>

using namespace korva;

TEST(ProgressLine, OneFileOrSeveralAtOnce)
{
    RunState flags;
    RunSnapshot s;
    s.phase = RunPhase::Running;
    s.file_number = 2;
    s.total_files = 5;
    s.file = "a.mp4";
    s.percent = 42.0;
    s.speed = 1.5;
    // Seconds left for the file and for the run: 10 shows as 0:10 and 100 as 1:40.
    s.left = {10.0, 100.0};
    s.encoding = 1;
    EXPECT_EQ(cli::progress_line_text(s, flags).toStdString(),
              "[2/5] a.mp4  42.0%  1.50×  file 0:10 left  run 1:40 left");

    s.file_number = 3;
    // From two files on, the names come from running and the time left for a single file is
    // dropped.
    s.encoding = 2;
    // A file without a percentage shows its name alone, and a long name keeps its first 11 and
    // last 12 characters.
    s.running = {{"/v/a.mp4", 42.0}, {"/v/a-recording-whose-name-runs-on-and-on.mkv", std::nullopt}};
    s.speed = 3.0;
    EXPECT_EQ(cli::progress_line_text(s, flags).toStdString(),
              "[3/5] 2 encoding: a.mp4 42.0%, a-recording…n-and-on.mkv  3.00×  run 1:40 left");
    flags.stopping = true;
    EXPECT_TRUE(cli::progress_line_text(s, flags).contains("  stopping after these files  "));
}
