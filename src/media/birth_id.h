#pragma once

#include "media/file_identity.h"

#include <QString>

#include <optional>

namespace korva {

// Which entry a file is and when it came to be: device and inode (volume and
// file index on Windows) and, where the file system tells, the birth time. An
// inode number is given to a new file once the old one is gone; the birth time
// tells the two apart.
struct BirthId {
    FileId id;
    // In the system's own unit (nanoseconds; 100 ns ticks on Windows); nothing
    // where the file system keeps no birth time.
    std::optional<qint64> born;
    friend bool operator==(const BirthId&, const BirthId&) = default;
};

// The entry at `path` itself, a link described and not followed; nothing when
// it cannot be looked at.
std::optional<BirthId> entry_birth(const QString& path);

#ifdef _WIN32
// The file an open handle leads to.
std::optional<BirthId> handle_birth(void* handle);
#else
// The file an open descriptor leads to.
std::optional<BirthId> descriptor_birth(int fd);
#endif

}  // namespace korva
