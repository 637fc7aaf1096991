/*
 * Looks up a file's device, inode and birth time, by path or by open descriptor, through whichever
 * system call tells the birth time. Linux with statx uses that for both; elsewhere lstat and fstat
 * fill a stat that one helper converts. A failed call yields nothing, while a missing birth time
 * only leaves `born` empty.
 */
#include "media/birth_id.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

namespace korva {

namespace {

#if defined(__linux__) && defined(STATX_BTIME)

// statx alone tells the birth time on Linux; a file system without one leaves
// STATX_BTIME out of the answer's mask.
std::optional<BirthId> statx_birth(int dirfd, const char* name, int flags)
{
    struct statx st {};
    if (::statx(dirfd, name, flags, STATX_INO | STATX_BTIME, &st) != 0)
        return std::nullopt;
    BirthId birth;
    // statx gives the device as major and minor numbers; makedev joins them into the single number
    // that stat reports.
    birth.id = {static_cast<quint64>(::makedev(st.stx_dev_major, st.stx_dev_minor)), static_cast<quint64>(st.stx_ino)};
    if (st.stx_mask & STATX_BTIME)
        birth.born = static_cast<qint64>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
    return birth;
}

#else

// On systems matched by neither branch `born` stays empty, and comparing two results then rests on
// device and inode alone.
BirthId birth_from_stat(const struct stat& st)
{
    BirthId birth;
    birth.id = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
#if defined(__APPLE__)
    birth.born = static_cast<qint64>(st.st_birthtimespec.tv_sec) * 1000000000 + st.st_birthtimespec.tv_nsec;
#elif defined(__FreeBSD__) || defined(__NetBSD__)
    if (st.st_birthtim.tv_sec >= 0)  // -1 where the file system keeps none
        birth.born = static_cast<qint64>(st.st_birthtim.tv_sec) * 1000000000 + st.st_birthtim.tv_nsec;
#endif
    return birth;
}

#endif

}  // namespace

std::optional<BirthId> entry_birth(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray name = QFile::encodeName(path);
#if defined(__linux__) && defined(STATX_BTIME)
    return statx_birth(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW);
#else
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return std::nullopt;
    return birth_from_stat(st);
#endif
}

std::optional<BirthId> descriptor_birth(int fd)
{
#if defined(__linux__) && defined(STATX_BTIME)
    // With AT_EMPTY_PATH and an empty name, statx describes the descriptor itself instead of an
    // entry below it.
    return statx_birth(fd, "", AT_EMPTY_PATH);
#else
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return birth_from_stat(st);
#endif
}

}  // namespace korva
