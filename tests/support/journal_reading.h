#pragma once
// Reading a queue journal in tests of the programs that keep one (header
// only: the support library itself sits below the queue).
#include "queue/queue_journal.h"
#include "support/test_support.h"

#include <QStringList>

#include <optional>

namespace korva::test {

inline std::optional<QueueJournal> journal_at(const QString& path)
{
    QString why;
    return parse_journal(read_all(path), &why);
}

// The status every item has in the journal, in queue order.
inline QStringList statuses(const QueueJournal& journal)
{
    QStringList out;
    for (const QueueItem& item : journal.items)
        out << stored_text(item.status);
    return out;
}

}  // namespace korva::test
