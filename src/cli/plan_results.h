#pragma once

#include "cli/plan_file.h"
#include "core/outcome.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace korva::cli {

// A result far larger than any real one is refused, not read into memory.
inline constexpr qint64 RESULT_MAX = qint64(4) << 20;

// The outcomes that finish an item: nothing is left to do for it.
bool finished_well(Outcome outcome);

// The outcome a result holds; nothing when it holds none that ends an item
// (no outcome, an unknown word, or "pending" or "running").
std::optional<Outcome> result_outcome(const QJsonObject& result);

struct ResultFile {
    enum Status {
        Found,     // `result` holds it
        Missing,   // no result (never run, or stopped)
        Unusable,  // there, but not a result (`error` says why)
        Refused,   // not a regular file, too large or unreadable (`error` names it)
    };
    Status status = Missing;
    QJsonObject result;
    QString error;
};

// The result file at `path`, read without waiting on a named pipe or a device.
ResultFile read_result(const QString& path);

// Why `result` does not count for `item` of the plan `plan_id`; empty when it
// does. A result counts only when it names this plan, the item's index and
// source, and, when it says an output was made or found, that output is at
// `output` (the item's output as this machine sees it) with the size recorded.
QString result_problem(const QJsonObject& result, const QString& plan_id, const PlanItem& item, const QString& output);

// The result's fields that tie it to its item and plan, for run-item to add.
QJsonObject result_ties(const QString& plan_id, const PlanItem& item, const QString& output);

}  // namespace korva::cli
