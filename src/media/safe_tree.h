#pragma once

#include "media/file_identity.h"

#include <QString>

#include <functional>
#include <optional>

namespace korva {

// One entry beneath a folder, seen without following links.
struct TreeEntry {
    QString relative;  // from the top folder, '/' between names; unreadable names shown with U+FFFD
    QString name;      // the entry's own name; empty when it cannot be read
    bool name_readable = true;
    FileStamp stamp;  // the entry itself: a link is a link
    FileId folder;    // the folder that holds it
};

enum class TreeStatus {
    Ok,
    Missing,   // the top folder is not there
    IsLink,    // the top folder has become a link
    Replaced,  // the top folder (or a folder beneath) is no longer the one expected
    Refused,   // the caller refused an entry; nothing beyond it was removed
    Failed,    // the system refused a step; `detail` says which and why
};

struct TreeResult {
    TreeStatus status = TreeStatus::Ok;
    QString detail;
    bool ok() const { return status == TreeStatus::Ok; }
};

// Calls `visit` for everything beneath `top`, each folder before its contents,
// reading through folder handles opened without following links. When
// `expected` is given, the top folder must still be that folder.
TreeResult scan_tree(const QString& top, std::optional<FileId> expected,
                     const std::function<void(const TreeEntry&)>& visit);

// Deletes `top` and everything beneath it, deepest first, through folder handles
// opened without following links: a link is removed as a link, and a folder
// swapped for a link is never entered. `may_remove` is asked about each entry
// before it goes; a "no" stops the deletion there. Stops at the first failure.
TreeResult delete_tree(const QString& top, std::optional<FileId> expected,
                       const std::function<bool(const TreeEntry&)>& may_remove);

// Removes the file at `path` only while it is still `expected` (identity, size
// and last change) and sits in the folder `folder`; a link in the last place is
// never followed. Fills `error` when it does not remove it.
bool remove_file_checked(const QString& path, const FileStamp& expected, const FileId& folder, QString* error);

}  // namespace korva
