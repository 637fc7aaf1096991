/*
 * Names the kind of entry at a path and opens regular files only. irregular_kind uses lstat, so a
 * link is reported as a link, while open_regular_file uses stat and follows it. The open checks
 * the type twice, by name before opening and on the descriptor afterwards, then hands the
 * descriptor to the caller's QFile.
 */
#include "media/fd_posix.h"
#include "media/regular_file.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace korva {

namespace {

QString kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a file");
}

RegularOpen failed(const QString& path, int code, QString* error)
{
    // ENOTDIR counts as missing too: for a.txt/b, where a.txt is a file, nothing can answer to the
    // whole path.
    const bool missing = code == ENOENT || code == ENOTDIR;
    *error = missing ? QStringLiteral("%1 does not exist").arg(path)
                     : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
    return missing ? RegularOpen::Missing : RegularOpen::Refused;
}

RegularOpen not_regular(const QString& path, mode_t mode, QString* error)
{
    *error = QStringLiteral("%1 is %2, not a regular file").arg(path, kind_of(mode));
    return RegularOpen::Refused;
}

}  // namespace

QString irregular_kind(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return kind_of(st.st_mode);
}

RegularOpen open_regular_file(const QString& path, QFile& file, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at first, so that a device is not even opened.
    struct stat st {};
    // An empty path skips stat and leaves errno unset, so ENOENT is given instead and the result
    // is Missing.
    if (path.isEmpty() || ::stat(name.constData(), &st) != 0)
        return failed(path, path.isEmpty() ? ENOENT : errno, error);
    if (!S_ISREG(st.st_mode))
        return not_regular(path, st.st_mode, error);
    // Without waiting: opening a named pipe put in its place meanwhile blocks
    // until a writer comes, which may be never.
    Fd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return failed(path, errno, error);
    if (::fstat(fd.get(), &st) != 0)
        return failed(path, errno, error);
    // The name may lead elsewhere since stat; only the descriptor tells what was really opened.
    if (!S_ISREG(st.st_mode))
        return not_regular(path, st.st_mode, error);
    // O_NONBLOCK was wanted for the open alone. The current flags are read first so that clearing
    // this bit leaves the others as they were.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return failed(path, errno, error);
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return RegularOpen::Refused;
    }
    fd.release();  // the file closes it now
    return RegularOpen::Opened;
}

}  // namespace korva
