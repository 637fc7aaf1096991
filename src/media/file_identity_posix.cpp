/*
 * Fills file stamps from the POSIX stat calls, with one shared conversion behind a lookup that
 * describes a link and one that follows it.
 */
#include "media/file_identity.h"
#include "media/stat_stamp_posix.h"

#include <QFile>

#include <sys/stat.h>

namespace korva {

FileStamp stamp_from_stat(const struct stat& st)
{
    FileStamp stamp;
    stamp.id = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
    stamp.size = static_cast<qint64>(st.st_size);
#ifdef __APPLE__
    // macOS names these timespec fields differently.
    const struct timespec& modified = st.st_mtimespec;
    const struct timespec& changed = st.st_ctimespec;
#else
    const struct timespec& modified = st.st_mtim;
    const struct timespec& changed = st.st_ctim;
#endif
    // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
    stamp.modified_ns = static_cast<qint64>(modified.tv_sec) * 1000000000 + modified.tv_nsec;
    stamp.changed_ns = static_cast<qint64>(changed.tv_sec) * 1000000000 + changed.tv_nsec;
    stamp.is_dir = S_ISDIR(st.st_mode);
    stamp.is_link = S_ISLNK(st.st_mode);
    return stamp;
}

std::optional<FileStamp> entry_stamp(const QString& path)
{
    struct stat st {};
    // lstat() does not follow a link in the last place, so is_link can be true here.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return stamp_from_stat(st);
}

std::optional<FileStamp> target_stamp(const QString& path)
{
    struct stat st {};
    // stat() follows links, so is_link stays false and a dangling link gives nothing.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return stamp_from_stat(st);
}

}  // namespace korva
