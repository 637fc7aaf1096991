#pragma once

#include <QString>
#include <QStringList>

namespace korva {

class AppContext;

// Whether the settings can make a run, decided before it starts.
struct RunReadiness {
    QString refusal;    // why the run must not start, in a sentence; empty when it may
    QStringList notes;  // log lines for where the encode departs from a choice
};

// Every number inside its range (settings read from a plan file may hold any),
// choices the output format can hold (combination_problem), and encoders this
// ffmpeg has: Opus needs libopus, AV1 and VP9 their own libraries. Asks ffmpeg
// for its encoders only when a choice needs it (the listing is remembered
// while ffmpeg stays the same file). Every front end calls this before a run.
RunReadiness check_run_settings(const AppContext& ctx);

}  // namespace korva
