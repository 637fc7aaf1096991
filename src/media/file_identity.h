#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace korva {

// Which file an entry is, whatever its path: device and inode on POSIX,
// volume serial and file index on Windows.
struct FileId {
    quint64 device = 0;
    quint64 index = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

inline size_t qHash(const FileId& id, size_t seed = 0)
{
    return qHashMulti(seed, id.device, id.index);
}

// An entry as it stands now: identity, kind, size, last modification and last
// change. The change time (of the inode: contents, size, times, mode, links)
// is set by the system alone, so an edit whose modification time was put back
// (`touch -r`, `cp -p`, `rsync -t`) still shows. A folder's change time moves
// whenever an entry in it is added, removed or renamed: compare folders by `id`.
struct FileStamp {
    FileId id;
    qint64 size = 0;
    qint64 modified_ns = 0;
    qint64 changed_ns = 0;
    bool is_dir = false;
    bool is_link = false;  // a symbolic link (or a Windows reparse point)
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The entry at `path` itself (a link is described, not followed), or nothing
// when it cannot be looked at.
std::optional<FileStamp> entry_stamp(const QString& path);
// What `path` leads to, following links.
std::optional<FileStamp> target_stamp(const QString& path);

}  // namespace korva
