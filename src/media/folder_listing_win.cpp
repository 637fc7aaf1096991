/*
 * Lists one folder through QDir, already sorted without regard to letter case; the two fields for
 * unreadable names keep their defaults.
 */
#include "media/folder_listing.h"

#include <QDir>

namespace korva {

FolderListing list_folder(const QString& folder)
{
    FolderListing listing;
    const QDir dir(folder);
    if (!dir.isReadable())
        return listing;
    listing.ok = true;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::IgnoreCase);
    // The values follow the field order of Entry. A broken link does not exist for QFileInfo, so
    // it is not marked special.
    for (const QFileInfo& info : entries)
        listing.entries.push_back({info.fileName(), info.isDir(), info.isSymLink() || info.isJunction(),
                                   info.exists() && !info.isDir() && !info.isFile()});
    return listing;
}

}  // namespace korva
