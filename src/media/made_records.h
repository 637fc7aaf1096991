#pragma once

#include "media/birth_id.h"

#include <QString>

#include <optional>
#include <vector>

namespace korva {

// Something the program makes in a user's folder and means to remove again:
// an unfinished output, or a work folder with its marker file. A leftover of a
// killed run is removed only when a record says this program made exactly that
// entry; a name alone proves nothing, since a user may have a file of any name.
struct MadeEntry {
    enum class Kind { PartialFile, WorkFolder };
    Kind kind = Kind::PartialFile;
    QString path;                   // absolute
    BirthId entry;                  // the partial file, or the work folder
    std::optional<BirthId> marker;  // a work folder's marker file
    friend bool operator==(const MadeEntry&, const MadeEntry&) = default;
};

// The records live in "made-files/{host name}" of the per-user configuration
// folder, one small file per entry named by its device and inode. They are
// this machine's and this user's only: an entry another machine made in a
// shared folder has no record here and is never removed by us. That is
// intended: we cannot tell whether its run still goes on, nor whether it is
// the file that machine made.
QString made_records_folder();

// Records that the program has just made `entry`, before anything is written
// into it. False, with `error`, when the record cannot be kept (a read-only
// home, say): the work goes on all the same, only a leftover of it after a
// crash will stay where it is.
bool record_made(const MadeEntry& entry, QString* error);

// Forgets the record of `entry` (published, or removed by us). A record found
// under its key that describes another entry is left alone.
void forget_made(const MadeEntry& entry);

// True when a record says the program made exactly `seen`: the same kind,
// path, device, inode, birth time and, for a work folder, the same marker.
bool was_made_here(const MadeEntry& seen);

// Every record there is, as recorded (stale ones included).
std::vector<MadeEntry> made_entries();

// Drops, without a word, the records whose entry is gone or is another entry
// by now (deleted by hand, or replaced).
void drop_stale_made_records();

}  // namespace korva
