#pragma once

#include "upscale/engine_digest.h"

#include <QtGlobal>

#include <atomic>

namespace korva {

class AppContext;

// How long and how large the engine download may get. Each request (the
// published digest, the archive) has these bounds of its own.
struct EngineDownloadLimits {
    // Connecting and receiving the answer's headers.
    qint64 answer_ms = 15000;
    // Then the transfer fails when it moves slower than this over `slow_seconds`.
    long min_bytes_per_second = 1024;
    long slow_seconds = 15;
    // The whole archive download, however steadily it moves.
    qint64 total_ms = 60 * 60 * 1000;
    // No engine archive comes anywhere near this; a bigger body is not an engine.
    qint64 max_archive_bytes = qint64(4) << 30;
};

// What a download shows while it runs and how it is given up; written by the
// downloading thread, read and cancelled from any other.
struct EngineDownloadProgress {
    std::atomic<qint64> received{0};
    std::atomic<qint64> total{-1};  // the archive's announced size, or -1
    // Raised to give the download up: heard within a second, the partial archive
    // is removed and no error box is shown.
    std::atomic<bool> cancel{false};
};

// Downloads this system's engine archive and the digest the service publishes
// beside it (a pinned digest wins over it), checks the archive against the
// digest, unpacks it and moves it into the engine folder, and makes the engine
// executable. Reports through message boxes and status-log lines; runs on the
// calling thread until it is done, which may be any thread. A failure or a
// cancel leaves nothing of this attempt on disk. True once the engine is installed.
bool download_ai_engine(AppContext& ctx, const EngineDownloadLimits& limits = {},
                        EngineDownloadProgress* progress = nullptr);

}  // namespace korva
