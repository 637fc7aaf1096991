#pragma once

#include "queue/queue_journal.h"

#include <QLockFile>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace korva {

class AppContext;
class QueueManager;
class Setting;

// Where the window keeps its queue journal: beside the usage identifier in the
// per-user configuration folder.
QString default_journal_path(const QString& os);

// Keeps one queue's journal: holds the journal's lock, reads what an earlier
// program left there, and writes the queue whole, off the calling thread,
// within a second of every change (bursts of changes make one write).
class JournalKeeper {
public:
    JournalKeeper(AppContext& ctx, QueueManager& queue, QString path);
    ~JournalKeeper();  // writes what is pending, then lets the journal go
    JournalKeeper(const JournalKeeper&) = delete;
    JournalKeeper& operator=(const JournalKeeper&) = delete;

    const QString& path() const { return path_; }

    // Takes the journal for this program; false, with `why`, when another
    // program holds it or its folder cannot be written.
    bool acquire(QString* why);

    // What the journal holds now.
    struct Found {
        enum Kind { Nothing, Journal, Broken } kind = Nothing;
        std::optional<QueueJournal> journal;
        QString why;  // for Broken: what is wrong with it
    };
    Found read() const;

    // Renames the journal aside ("queue_journal-20270103-191500.json", or
    // "….broken.json"); the new name, or empty when there was none or it failed.
    QString set_aside(bool broken) const;

    // Puts the journal's settings and items into the program: a running item
    // becomes pending again (its interrupted attempt does not count), which the
    // log tells; every other item keeps its status and attempts.
    void restore(const QueueJournal& journal);

    // From now on every change of the queue or a setting is written.
    void start();
    // Writes the queue as it stands now, on the calling thread.
    bool write_now(QString* why = nullptr);

    // Milliseconds a change waits for the ones after it before it is written.
    int coalesce_ms = 200;

private:
    QueueJournal snapshot() const;
    void changed();
    void loop();

    AppContext& ctx_;
    QueueManager& queue_;
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    std::vector<std::pair<Setting*, quint64>> observers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace korva
