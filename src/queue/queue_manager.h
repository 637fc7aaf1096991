#pragma once

#include "queue/queue_item.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace korva {

using QueueItemPtr = std::shared_ptr<QueueItem>;

// The ordered queue. One lock guards the list and every item's fields; each
// operation is atomic with respect to the others. The worker may keep an item
// it picked even after the item leaves the list.
class QueueManager {
public:
    QueueItemPtr add_file(const QString& src_path, const QString& dest_folder);
    std::vector<QueueItemPtr> add_files(const QStringList& paths, const QString& dest_folder);
    // The same, with `init` applied to each item before any other thread can see it.
    std::vector<QueueItemPtr> add_files(const QStringList& paths, const QString& dest_folder,
                                        const std::function<void(QueueItem&)>& init);
    void remove_ids(const QSet<qint64>& ids);
    void move_up(const QSet<qint64>& ids);
    void move_down(const QSet<qint64>& ids);
    std::vector<QueueItemPtr> pending() const;
    void retry_failed();
    void clear();

    // The list as it stands (the items themselves are shared, not copied).
    std::vector<QueueItemPtr> items() const;
    int size() const;
    QueueItemPtr find(qint64 id) const;
    // A consistent copy of one item's fields.
    QueueItem copy_of(const QueueItemPtr& item) const;
    // Changes an item's fields under the lock.
    void update(const QueueItemPtr& item, const std::function<void(QueueItem&)>& change);
    // Runs `f` with the lock held, for picks that must be atomic (find and mark running).
    template <class F> auto locked(F&& f) const
    {
        std::lock_guard lock(mutex_);
        return f(items_);
    }

    // Told after every change of the list or of an item's fields, with the lock
    // released; it must be quick.
    void set_on_change(std::function<void()> listener);
    // Tells the listener of a change made through `locked`.
    void changed() const;

    // The next id the process-wide counter would hand out (for tests and diagnostics).
    static qint64 peek_next_id();

private:
    mutable std::recursive_mutex mutex_;
    std::vector<QueueItemPtr> items_;
    mutable std::mutex listener_mutex_;
    std::function<void()> on_change_;
};

}  // namespace korva
