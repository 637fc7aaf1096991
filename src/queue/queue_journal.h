#pragma once

#include "queue/queue_item.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace korva {

// What the queue journal holds: the queue as it stood, the settings its run
// takes, and whether a run was going on. Written as versioned JSON; the
// fields are described in the user's guide.
struct QueueJournal {
    static constexpr int VERSION = 1;
    // A journal larger than this is no journal of ours (a million items with
    // long paths stay well below it).
    static constexpr qint64 MAX_BYTES = qint64(256) << 20;

    bool run_active = false;
    QJsonObject settings;  // every setting by name
    // The items in queue order; their ids are given anew when restored.
    std::vector<QueueItem> items;

    // How many items are not done or skipped (pending, running or failed).
    int unfinished() const;
};

QByteArray journal_bytes(const QueueJournal& journal);

// Reads a journal; nothing, with `why` in the user's words, when the bytes
// are not one this version can take whole.
std::optional<QueueJournal> parse_journal(const QByteArray& bytes, QString* why);

}  // namespace korva
