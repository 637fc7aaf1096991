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
    Missing,       // the top folder is not there
    IsLink,        // the top folder has become a link
    Replaced,      // the top folder (or an entry beneath) is no longer the one expected
    Refused,       // the caller refused an entry; nothing beyond it was removed
    BeingWritten,  // a file beneath is open for writing (`detail`: its relative path); it was kept
    Failed,        // the system refused a step, or a file could not be checked for
                   // writers; `detail` says which and why
};

// Whether a file is removed only while no process holds it open for writing
// (see writer_check.h). A file open for writing, or one that could not be
// checked, is kept.
enum class WriterCheck { Off, On };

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
// With `writers` On, each regular file is removed only while no process holds
// it open for writing, and only while it is still the entry `may_remove` saw
// (else Replaced); a file being written stops the deletion with BeingWritten.
// The program's own work folders leave it Off: nobody else writes there.
TreeResult delete_tree(const QString& top, std::optional<FileId> expected,
                       const std::function<bool(const TreeEntry&)>& may_remove, WriterCheck writers = WriterCheck::Off);

// Removes the file at `path` only while it is still `expected` (identity, size,
// modification and change times), sits in the folder `folder` and, with
// `writers` On, no process holds it open for writing; a link in the last place
// is never followed. Fills `error` when it does not remove it: "the file
// changed during the run", "it is still being written", "it could not be
// checked for writers: …", or what the system said.
bool remove_file_checked(const QString& path, const FileStamp& expected, const FileId& folder, QString* error,
                         WriterCheck writers = WriterCheck::On);

}  // namespace korva
