#pragma once

#include <QString>

#include <vector>

namespace korva {

// The entries of one folder, for the video walk.
struct FolderListing {
    struct Entry {
        QString name;
        bool is_dir = false;  // a folder, or a link that leads to one
        bool is_link = false;
    };
    bool ok = false;             // false when the folder cannot be read
    std::vector<Entry> entries;  // names sorted without regard to letter case
    int unreadable_names = 0;    // entries whose names cannot be read in the file-name encoding
};

FolderListing list_folder(const QString& folder);

}  // namespace korva
