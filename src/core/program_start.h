#pragma once

#include <QString>

namespace korva {

class AppContext;

// What both front ends do at start-up: find the tools beside the program in
// `base_dir`, note the running executable, read the installed version (a
// missing or unreadable version file gives "Unknown" and a debug line), and
// reset the run's counters. Answers the one fatal problem (ffprobe missing or
// not executable), or an empty text.
QString prepare_program(AppContext& ctx, const QString& base_dir);

}  // namespace korva
