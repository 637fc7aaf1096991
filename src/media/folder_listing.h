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
        // Neither a file nor a folder (a pipe, a device, a socket), or a link to
        // one: nothing to read, and reading a pipe waits for ever.
        bool is_special = false;
    };
    bool ok = false;             // false when the folder cannot be read
    std::vector<Entry> entries;  // names sorted without regard to letter case
    // Entries whose names cannot be read in the file-name encoding: how many
    // are not folders, and the folders' names with such bytes shown as \xNN.
    int unreadable_names = 0;
    std::vector<QString> unreadable_folders;
};

FolderListing list_folder(const QString& folder);

}  // namespace korva
