#pragma once

#include "core/outcome.h"
#include "media/file_identity.h"

#include <QHash>
#include <QString>

#include <optional>

namespace korva {

// What a watch has done with each file it took: the file as it was (identity,
// size, times), how its turn ended, its output and how often it failed. Kept
// whole in a JSON file, so a restart encodes nothing that is done and a file
// that changed since is taken again.
class WatchLedger {
public:
    static constexpr int VERSION = 1;
    static constexpr qint64 MAX_BYTES = qint64(256) << 20;

    struct Entry {
        FileStamp stamp;
        Outcome outcome = Outcome::Pending;
        QString output;
        int failures = 0;
    };

    // Reads `path`; a missing file is an empty ledger. False, with `why`, for a
    // file that is not a ledger this version reads whole.
    bool load(const QString& path, QString* why);
    // Writes the ledger whole to `path` (new file, then rename).
    bool save(const QString& path, QString* why) const;

    // Whether the file at `path`, as it stands, is to be encoded: never seen,
    // changed since, or failed no more than `max_retries` times.
    bool wanted(const QString& path, const FileStamp& now, int max_retries) const;
    // Whether `path` is an output the watch wrote.
    bool is_output(const QString& path) const;
    // Notes how the turn of `path` (as it was when taken) ended.
    void record(const QString& path, const FileStamp& taken, Outcome outcome, const QString& output);

    int size() const { return static_cast<int>(entries_.size()); }
    std::optional<Entry> entry(const QString& path) const;

private:
    QHash<QString, Entry> entries_;
    QHash<QString, QString> outputs_;  // output → source
};

// Where a watch of `source` keeps its ledger unless told: the per-user
// configuration folder, named after the source folder.
QString default_ledger_path(const QString& os, const QString& source);

// Files that must stay unchanged for a while before they are taken: their size,
// modification and change times are looked at on each pass.
class SettleTracker {
public:
    // Notes what `path` looks like now (at `now_ms`); true once it has looked
    // the same for `settle_ms`.
    bool settled(const QString& path, const FileStamp& stamp, qint64 now_ms, qint64 settle_ms);
    void forget(const QString& path) { seen_.remove(path); }

private:
    struct Seen {
        FileStamp stamp;
        qint64 since_ms = 0;
    };
    QHash<QString, Seen> seen_;
};

}  // namespace korva
