#pragma once

#include <QString>

namespace korva {
class AppContext;
class QueueManager;
struct RunSnapshot;
struct RunState;
}  // namespace korva

namespace korva::cli {

// The terminal's progress line: "[2/5] a.mp4  42.5%  2.31×  file 0:12 left  run 3:40 left",
// or the run's state when nothing is being encoded ("Paused", "Starting").
QString progress_line_text(const RunSnapshot& snapshot, const RunState& flags);

// The closing summary: "Summary: 3 done, 1 failed, 1 pending; 1:23 elapsed."
QString summary_line(const AppContext& ctx, const QueueManager& queue);

// Columns of the terminal on standard output; 80 when it cannot be told.
int terminal_columns();
// Whether standard output is a terminal (not a file or a pipe).
bool output_is_terminal();

}  // namespace korva::cli
