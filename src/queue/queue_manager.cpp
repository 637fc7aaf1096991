/*
 * Keeps an ordered list of shared items behind one lock and reports changes to a single listener.
 * Changing methods do their work in an inner scope and call changed() after it, so their own hold
 * on the lock has ended by then. Lookups hand out shared pointers whose fields other threads may
 * still change, so fields are read through copy_of or `locked` and changed through update. The
 * listener has a mutex of its own.
 */
#include "queue/queue_manager.h"

#include <algorithm>
#include <atomic>

namespace korva {

Outcome item_outcome(const QueueItem& item)
{
    // `verified` is optional: an absent value does not equal false, so an unchecked output stays
    // Done.
    if (item.status == Outcome::Done && item.verified == false)
        return Outcome::NotVerified;
    return item.status;
}

QString shown_status_text(const QueueItem& item)
{
    return shown_text(item_outcome(item));
}

namespace {
// Shared by every queue of the process; ids are never reused.
std::atomic<qint64> next_id{1};
}  // namespace

void QueueManager::set_on_change(std::function<void()> listener)
{
    std::lock_guard lock(listener_mutex_);
    on_change_ = std::move(listener);
}

void QueueManager::changed() const
{
    // Held during the call, so replacing the listener waits for one that is running. The mutex is
    // not recursive: a listener must not call set_on_change or cause another change notification.
    std::lock_guard lock(listener_mutex_);
    if (on_change_)
        on_change_();
}

qint64 QueueManager::peek_next_id()
{
    // Reserves nothing; another thread may take this id right after.
    return next_id.load();
}

QueueItemPtr QueueManager::add_file(const QString& src_path, const QString& dest_folder)
{
    auto item = std::make_shared<QueueItem>();
    item->id = next_id.fetch_add(1);
    item->src_path = src_path;
    item->dest_folder = dest_folder;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(item);
    }
    changed();
    return item;
}

std::vector<QueueItemPtr> QueueManager::add_files(const QStringList& paths, const QString& dest_folder)
{
    return add_files(paths, dest_folder, {});
}

std::vector<QueueItemPtr> QueueManager::add_files(const QStringList& paths, const QString& dest_folder,
                                                  const std::function<void(QueueItem&)>& init)
{
    std::vector<QueueItemPtr> added;
    added.reserve(static_cast<size_t>(paths.size()));
    {
        std::lock_guard lock(mutex_);
        items_.reserve(items_.size() + static_cast<size_t>(paths.size()));
        for (const QString& path : paths) {
            auto item = std::make_shared<QueueItem>();
            item->id = next_id.fetch_add(1);
            item->src_path = path;
            item->dest_folder = dest_folder;
            // Runs with the lock held and after the fields are set, so it may overwrite them, but
            // a slow one holds up the whole queue.
            if (init)
                init(*item);
            items_.push_back(item);
            added.push_back(std::move(item));
        }
    }
    // One notification for the whole batch, however many items it has.
    changed();
    return added;
}

void QueueManager::remove_ids(const QSet<qint64>& ids)
{
    {
        std::lock_guard lock(mutex_);
        std::erase_if(items_, [&](const QueueItemPtr& item) { return ids.contains(item->id); });
    }
    changed();
}

void QueueManager::move_up(const QSet<qint64>& ids)
{
    {
        std::lock_guard lock(mutex_);
        // Going forward lets a selected block move as one: A B C D with B and C selected becomes B
        // C A D. A selected item at the top stays, and so do the selected ones right behind it.
        for (size_t i = 1; i < items_.size(); ++i) {
            if (ids.contains(items_[i]->id) && !ids.contains(items_[i - 1]->id))
                std::swap(items_[i], items_[i - 1]);
        }
    }
    changed();
}

void QueueManager::move_down(const QSet<qint64>& ids)
{
    {
        std::lock_guard lock(mutex_);
        // The mirror of move_up, walked from the end: A B C D with B and C selected becomes A D B
        // C. The test precedes the decrement, so an empty list never enters the loop.
        for (size_t i = items_.size(); i-- > 1;) {
            if (ids.contains(items_[i - 1]->id) && !ids.contains(items_[i]->id))
                std::swap(items_[i - 1], items_[i]);
        }
    }
    changed();
}

std::vector<QueueItemPtr> QueueManager::pending() const
{
    std::lock_guard lock(mutex_);
    std::vector<QueueItemPtr> out;
    for (const auto& item : items_)
        if (item->status == Outcome::Pending)
            out.push_back(item);
    return out;
}

void QueueManager::retry_failed()
{
    {
        std::lock_guard lock(mutex_);
        for (const auto& item : items_) {
            if (item->status == Outcome::Failed) {
                item->status = Outcome::Pending;
                // The item starts over with a full count of tries, as if it had not run.
                item->attempts = 0;
                item->last_error.reset();
            }
        }
    }
    changed();
}

void QueueManager::clear()
{
    {
        std::lock_guard lock(mutex_);
        items_.clear();
    }
    changed();
}

std::vector<QueueItemPtr> QueueManager::items() const
{
    std::lock_guard lock(mutex_);
    return items_;
}

int QueueManager::size() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

QueueItemPtr QueueManager::find(qint64 id) const
{
    std::lock_guard lock(mutex_);
    for (const auto& item : items_)
        if (item->id == id)
            return item;
    // Null also for an item that has left the list, even if a worker still holds it.
    return nullptr;
}

QueueItem QueueManager::copy_of(const QueueItemPtr& item) const
{
    std::lock_guard lock(mutex_);
    return *item;
}

void QueueManager::update(const QueueItemPtr& item, const std::function<void(QueueItem&)>& change)
{
    {
        std::lock_guard lock(mutex_);
        // The lock is recursive, so `change` may call the queue's reading methods on this thread.
        change(*item);
    }
    changed();
}

}  // namespace korva
