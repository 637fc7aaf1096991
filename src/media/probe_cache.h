#pragma once

#include "media/file_identity.h"
#include "media/probe.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace korva {

// What the probes of a file found, kept while the file stays as it was: the
// key is the file's identity, size, modification and change times (and the
// tool that looked), so a file changed since is probed again, even when its
// modification time was put back. Holds at most `capacity` files, dropping
// the oldest first.
//
// It also keeps two threads from probing the same file the same way at once:
// the second one waits for the first one's answer (a run asking for the file
// the look-ahead is probing right now).
class ProbeCache {
public:
    enum class Kind { Summary, Duration };

    struct Key {
        FileStamp file;
        QString tool;
        friend bool operator==(const Key&, const Key&) = default;
    };

    explicit ProbeCache(size_t capacity = 200000) : capacity_(capacity) {}

    // The key for `path` as it is now; nothing when it cannot be looked at.
    static std::optional<Key> key_of(const QString& path, const QString& tool);

    std::optional<ProbeSummary> summary(const Key& key) const;
    std::optional<double> duration(const Key& key) const;
    void put_summary(const Key& key, const ProbeSummary& summary);
    void put_duration(const Key& key, double seconds);
    size_t size() const;

    // Claims the probe of `kind` for `key`: true when the caller is to run it
    // (and then `release` it); false while another thread runs it.
    bool claim(const Key& key, Kind kind);
    void release(const Key& key, Kind kind);
    // Waits while another thread runs that probe, asking `stop` every 100 ms;
    // false when `stop` answered true first.
    bool wait_running(const Key& key, Kind kind, const std::function<bool()>& stop) const;

private:
    struct Entry {
        std::optional<ProbeSummary> summary;
        std::optional<double> duration;
    };
    Entry& entry_for(const Key& key);

    const size_t capacity_;
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    QHash<Key, Entry> entries_;
    QHash<Key, int> running_;  // the kinds (as bits) being probed now
    std::deque<Key> order_;
};

size_t qHash(const ProbeCache::Key& key, size_t seed = 0);

// The program's one cache: its keys tell apart files, their changes and tools,
// so every run and every view of the program can share it.
ProbeCache& program_probe_cache();

}  // namespace korva
