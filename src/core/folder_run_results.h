#pragma once

#include "core/outcome.h"

#include <QMutex>
#include <QString>

#include <optional>
#include <vector>

namespace korva {

// How each found file of a folder run ended, for reports and exit statuses.
struct FileResult {
    QString source;
    Outcome outcome = Outcome::Pending;
    std::optional<QString> output;
    bool input_deleted = false;
    QString cause;  // why it failed, as the tool said it; empty otherwise
};

// Written by the running folder run, read by the front end after it.
class FolderRunResults {
public:
    void start(const std::vector<QString>& sources);
    void set(size_t index, Outcome outcome, const std::optional<QString>& output = std::nullopt,
             const QString& cause = {});
    void mark_input_deleted(size_t index);
    std::vector<FileResult> results() const;

private:
    mutable QMutex mutex_;
    std::vector<FileResult> results_;
};

}  // namespace korva
