/*
 * Keeps probe answers in a hash by file state and tool, next to a second hash of the probes now
 * running, both under one mutex. A caller looks up an answer, claims the probe if there is none,
 * stores what it found and then releases the claim, which wakes the waiting threads to look again.
 */
#include "media/probe_cache.h"

namespace korva {

size_t qHash(const ProbeCache::Key& key, size_t seed)
{
    return qHashMulti(seed, key.file.id, key.file.size, key.file.modified_ns, key.file.changed_ns, key.tool);
}

std::optional<ProbeCache::Key> ProbeCache::key_of(const QString& path, const QString& tool)
{
    const auto stamp = target_stamp(path);
    // A folder gets no key, so nothing is ever cached for it.
    if (!stamp || stamp->is_dir)
        return std::nullopt;
    return Key{*stamp, tool};
}

std::optional<ProbeSummary> ProbeCache::summary(const Key& key) const
{
    const std::lock_guard lock(mutex_);
    const auto it = entries_.constFind(key);
    return it == entries_.constEnd() ? std::nullopt : it->summary;
}

std::optional<double> ProbeCache::duration(const Key& key) const
{
    const std::lock_guard lock(mutex_);
    const auto it = entries_.constFind(key);
    return it == entries_.constEnd() ? std::nullopt : it->duration;
}

ProbeCache::Entry& ProbeCache::entry_for(const Key& key)
{
    // The caller must hold `mutex_` and use the reference before letting it go, as a later
    // insertion can move or drop the entry.
    auto it = entries_.find(key);
    if (it != entries_.end())
        return *it;
    // Only a new key makes room, and reading does not renew an entry, so the first inserted goes
    // first. The test for an empty queue ends the loop even with a capacity of 0.
    while (!order_.empty() && entries_.size() >= static_cast<qsizetype>(capacity_)) {
        entries_.remove(order_.front());
        order_.pop_front();
    }
    order_.push_back(key);
    return entries_[key];
}

void ProbeCache::put_summary(const Key& key, const ProbeSummary& summary)
{
    const std::lock_guard lock(mutex_);
    entry_for(key).summary = summary;
}

void ProbeCache::put_duration(const Key& key, double seconds)
{
    const std::lock_guard lock(mutex_);
    entry_for(key).duration = seconds;
}

namespace {
int bit(ProbeCache::Kind kind)
{
    // Summary is 1 and Duration 2, so 3 means both are running for one key.
    return 1 << static_cast<int>(kind);
}
}  // namespace

bool ProbeCache::claim(const Key& key, Kind kind)
{
    const std::lock_guard lock(mutex_);
    int& running = running_[key];
    if (running & bit(kind))
        return false;
    running |= bit(kind);
    return true;
}

void ProbeCache::release(const Key& key, Kind kind)
{
    {
        const std::lock_guard lock(mutex_);
        const auto it = running_.find(key);
        // The other kind's bit survives; the key is erased once no bit is left, so finished files
        // do not pile up.
        if (it != running_.end() && (*it &= ~bit(kind)) == 0)
            running_.erase(it);
    }
    released_.notify_all();
}

bool ProbeCache::wait_running(const Key& key, Kind kind, const std::function<bool()>& stop) const
{
    std::unique_lock lock(mutex_);
    // An absent key reads as 0, so a probe already released ends the wait at once.
    while (running_.value(key) & bit(kind)) {
        if (stop && stop())
            return false;
        released_.wait_for(lock, std::chrono::milliseconds(100));
    }
    return true;
}

size_t ProbeCache::size() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<size_t>(entries_.size());
}

ProbeCache& program_probe_cache()
{
    static ProbeCache cache;
    return cache;
}

}  // namespace korva
