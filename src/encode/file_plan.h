#pragma once

#include "media/probe.h"

#include <QString>

#include <functional>
#include <optional>

namespace korva {

class AppContext;

// What the planning of one file decided.
enum class PlanStep {
    Stopped,         // a force stop (or the program ending) was heard; nothing was done
    Missing,         // the source is gone
    Unreadable,      // ffprobe could not read it
    NotReady,        // the caller's readiness check refused it (and said why)
    Skipped,         // it matches every selected skip condition
    ClipOutside,     // the clip range starts at or past its end: there is nothing to encode
    ExistingOutput,  // its output is already there
    Encode,          // go ahead: encode `source` into `output`
};

// The texts one run style writes while it plans a file; %1 is the file's name.
struct PlanMessages {
    QString force_stop;        // a stop heard before the file
    QString probe_stopped;     // the probe was killed by a stop (empty: nothing is written)
    bool print_probe = false;  // write what the probe found to the debug log
    QString skipped;           // status line of a skipped file
    QString skipped_debug;     // debug line of a skipped file, %2 its size (empty: none)
    QString skipped_history;   // history line of a skipped file, %2 its size
    QString existing_output;   // %2 the output
    QString clip_outside;      // %2 the clip's start, %3 how long the source's video lasts (seconds)

    static const PlanMessages& queue();
    static const PlanMessages& folder_run();
};

struct FilePlan {
    PlanStep step = PlanStep::Stopped;
    qint64 size = 0;                   // of the source, when it exists
    std::optional<ProbeSummary> info;  // when it was probed
    QString folder;                    // where the output goes (from Skipped on)
    QString output;
    QString cause;  // why a Missing or Unreadable source is no plan, for the item's details
};

// The steps before every encode, as both the queue and the folder run take
// them: stop, pause and the delay, the source still there, its probe, an
// optional readiness check, the skip rules, a clip range that starts past the
// source's end, and the output's path with a look for an output already there.
// Counts skipped files in the run's totals.
FilePlan plan_file(AppContext& ctx, const QString& source, const QString& destination, const PlanMessages& messages,
                   const std::function<bool()>& ready = {});

}  // namespace korva
