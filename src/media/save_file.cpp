#include "media/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif
#include <cerrno>
#include <cstring>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace korva {

namespace {

bool sync_to_disk(int handle)
{
#ifdef _WIN32
    return _commit(handle) == 0;
#else
    return ::fsync(handle) == 0;
#endif
}

std::filesystem::path native(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}
}  // namespace

bool save_file(const QString& path, const QByteArray& bytes, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return fail(QStringLiteral("%1 is a link or not a file").arg(path));

    // Created anew (never opened through a link), beside the target so the
    // last step is a rename within one file system.
    QTemporaryFile temp(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(temp.errorString());
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        return fail(temp.errorString());
    // On the disk before it takes the name: a power cut then leaves the old
    // file or the new one, never an empty one.
    if (!sync_to_disk(temp.handle()))
        return fail(QStringLiteral("could not write %1 to the disk").arg(temp.fileName()));
    const QFileDevice::Permissions kept = info.exists() ? info.permissions()
                                                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    temp.setPermissions(kept);
    temp.close();

    // rename() replaces the name itself: whatever answers to `path` by now,
    // a link included, is replaced and never followed.
    std::error_code code;
    std::filesystem::rename(native(temp.fileName()), native(info.absoluteFilePath()), code);
    if (code)
        return fail(QString::fromStdString(code.message()));
    temp.setAutoRemove(false);  // it is the file now
    return true;
}

bool append_to_file(const QString& path, const QByteArray& bytes, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString refused = QStringLiteral("%1 is a link or not a file").arg(path);
#ifdef _WIN32
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return fail(refused);
    QFile file(path);
    if (!file.open(QIODevice::Append) || file.write(bytes) != bytes.size() || !file.flush())
        return fail(file.errorString());
    return true;
#else
    // Opened without following a link in the last place, then checked to be a regular file.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(errno == ELOOP ? refused : QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) {
        ::close(fd);
        return fail(refused);
    }
    qsizetype written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        ok = n > 0;
        written += ok ? n : 0;
    }
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return ok || fail(why);
#endif
}

}  // namespace korva
