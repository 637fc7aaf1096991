#pragma once

#include "media/file_identity.h"
#include "media/safe_tree.h"

#include <QString>

namespace korva {

// Moves the entry at `path` (a file or a folder, never a link's target) to the
// desktop's trash, only while it is still the entry `expected`: the
// freedesktop.org trash of its volume on Linux and the like, the Finder's
// Trash, the Recycle Bin. False, with `error`, when the volume has no trash:
// then nothing moves.
bool move_to_trash(const QString& path, const FileId& expected, QString* error);

// move_to_trash where the system's own trash is reached through Qt (the
// Finder's Trash, the Recycle Bin): the same identity check, and `bin` names
// that trash in the error.
bool move_to_system_trash(const QString& path, const FileId& expected, const QString& bin, QString* error);

// Moves the file at `path` to the desktop's trash (the freedesktop.org trash
// on Linux, the Recycle Bin, the Finder's Trash) only while it is still
// `expected`, sits in the folder `folder` and nobody holds it open for
// writing. Where that volume has no trash nothing moves, and `error` says so.
bool trash_file_checked(const QString& path, const FileStamp& expected, const FileId& folder, QString* error);

// Moves the folder `top` to the trash as a whole, only while it is still the
// folder `expected` (never a link put in its place).
TreeResult trash_folder_checked(const QString& top, const FileId& expected);

}  // namespace korva
