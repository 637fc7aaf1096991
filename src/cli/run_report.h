#pragma once

#include <QJsonObject>
#include <QString>

namespace korva {
class AppContext;
class QueueManager;
}  // namespace korva

namespace korva::cli {

// The --report document: every queue item (or every file of a folder run),
// the run counters and the history.
QJsonObject run_report(const AppContext& ctx, const QueueManager& queue, const QString& history_text);

// Writes `report` to `path` in one step (never half a file); fills `error` on failure.
bool write_report(const QJsonObject& report, const QString& path, QString* error);

enum ExitStatus { ExitDone = 0, ExitFailed = 1, ExitUsage = 2, ExitStopped = 3 };

// From the items' statuses: any failed item or output that was not verified,
// then any left pending, decides.
ExitStatus exit_status(const AppContext& ctx, const QueueManager& queue);

}  // namespace korva::cli
