/*
 * Removes what killed runs left behind, going by the records of made entries and not by file
 * names. Stale records are dropped first, then each remaining one goes to the removal that fits
 * its kind.
 */
#include "media/leftovers.h"

#include "media/file_lock.h"
#include "media/made_records.h"
#include "media/work_folder.h"

namespace korva {

bool remove_partial_leftover(const QString& path, const std::function<void(const QString&)>& debug)
{
    // The birth id is still empty here; the check below fills it from the file actually seen, and
    // forget_made then uses it as the record's key.
    MadeEntry made{MadeEntry::Kind::PartialFile, path, {}, {}};
    OwnedFile leftover = OwnedFile::take_leftover(path, [&made](const BirthId& seen) {
        made.entry = seen;
        return was_made_here(made);
    });
    if (!leftover.valid())
        return false;
    forget_made(made);  // while the file still holds its inode
    if (!leftover.remove())
        return false;
    if (debug)
        debug(QStringLiteral("🧹 Removed leftover %1").arg(path));
    return true;
}

void remove_recorded_leftovers(const std::function<void(const QString&)>& debug)
{
    drop_stale_made_records();
    for (const MadeEntry& made : made_entries()) {
        if (made.kind == MadeEntry::Kind::WorkFolder)
            remove_work_folder_leftover(made.path, debug);
        else
            remove_partial_leftover(made.path, debug);
    }
}

}  // namespace korva
