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
// and an audio choice that this ffmpeg and the output format can encode: Opus
// needs ffmpeg's libopus encoder and an mp4, mkv or webm output. Asks ffmpeg
// for its encoders only when the choice needs it (the listing is remembered
// while ffmpeg stays the same file). Every front end calls this before a run.
RunReadiness check_run_settings(const AppContext& ctx);

}  // namespace korva
