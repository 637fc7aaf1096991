#include "media/rename_no_replace.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

namespace {

bool fail(QString* error, int code)
{
    if (error)
        *error = qt_error_string(code);
    return false;
}

}  // namespace

bool rename_no_replace(const QString& from, const QString& to, QString* error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return fail(error, errno);
#elif defined(__APPLE__)
    if (::renamex_np(src.constData(), dst.constData(), RENAME_EXCL) == 0)
        return true;
    if (errno != ENOTSUP && errno != EINVAL)
        return fail(error, errno);
#endif
    return rename_no_replace_without_atomic_support(from, to, error);
}

bool rename_no_replace_without_atomic_support(const QString& from, const QString& to, QString* error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    // The look-up also finds a name that differs only in case where the file
    // system ignores case.
    struct stat target;
    if (::lstat(dst.constData(), &target) == 0)
        return fail(error, EEXIST);
    struct stat source;
    if (::lstat(src.constData(), &source) != 0)
        return fail(error, errno);
    if (!S_ISDIR(source.st_mode)) {
        // A hard link fails when the name exists; then the old name goes.
        if (::link(src.constData(), dst.constData()) == 0) {
            if (::unlink(src.constData()) == 0)
                return true;
            const int code = errno;
            ::unlink(dst.constData());
            return fail(error, code);
        }
        if (errno == EEXIST)
            return fail(error, errno);
        // No hard links here (FAT and the like): fall back to the checked rename.
    }
    if (::rename(src.constData(), dst.constData()) != 0)
        return fail(error, errno);
    return true;
}

}  // namespace korva
