#pragma once

#include <QString>

namespace korva {

// Renames `from` to `to` (a file, a folder or a link) only when nothing answers
// to `to` yet, on a file system that ignores letter case as well: the check and
// the rename are one step where the system offers that, so an entry that
// appears in between is never replaced either. `error` receives the system's
// reason on failure.
bool rename_no_replace(const QString& from, const QString& to, QString* error);

#ifndef _WIN32
// The form used where the file system has no atomic no-replace rename: a hard
// link for files, a look-up right before the rename for folders.
bool rename_no_replace_without_atomic_support(const QString& from, const QString& to, QString* error);
#endif

}  // namespace korva
