#pragma once

#include <QString>

namespace korva {

// Renames `from` to `to` (a file, a folder or a link) only when nothing answers
// to `to` yet, on a file system that ignores letter case as well: the check and
// the rename are one step where the system offers that, so an entry that
// appears in between is never replaced either. `error` receives the system's
// reason on failure.
bool rename_no_replace(const QString& from, const QString& to, QString* error);

}  // namespace korva
