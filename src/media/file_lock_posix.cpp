/*
 * Holds a file under an exclusive flock through one descriptor, which carries both the lock and
 * the file's identity. create and take_leftover return either a locked file or an invalid object;
 * a move hands the descriptor over, and release, remove or the destructor ends the hold. Before
 * unlinking, the file behind the descriptor is compared with what the name leads to now, because
 * the path alone may have come to mean another file.
 */
#include "media/file_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

OwnedFile::~OwnedFile()
{
    release();
}

OwnedFile::OwnedFile(OwnedFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    // Otherwise the destructor of the moved-from object would close the descriptor and drop the
    // lock.
    other.fd_ = -1;
}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

OwnedFile OwnedFile::create(const QString& path, QString* error)
{
    OwnedFile file;
    // O_CLOEXEC matters for the lock too: a program we start would inherit the descriptor and keep
    // the file locked after we close ours.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return file;
    }
    file.fd_ = fd;
    file.path_ = path;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        // Also closes the descriptor, so the caller gets an invalid object and never an unlocked
        // file; it needs path_, set above.
        file.remove();
    }
    return file;
}

bool OwnedFile::valid() const
{
    return fd_ >= 0;
}

void OwnedFile::release()
{
    if (fd_ >= 0)
        ::close(fd_);  // closing the only descriptor drops the lock
    fd_ = -1;
}

std::optional<BirthId> OwnedFile::birth() const
{
    return fd_ >= 0 ? descriptor_birth(fd_) : std::nullopt;
}

bool OwnedFile::remove()
{
    if (fd_ < 0)
        return false;
    const QByteArray name = QFile::encodeName(path_);
    struct stat ours {};
    struct stat now {};
    bool removed = false;
    // Device and inode together name a file. lstat looks at a link itself, so a link put at the
    // name does not match even when it leads to our file.
    if (::fstat(fd_, &ours) == 0 && ::lstat(name.constData(), &now) == 0 && ours.st_dev == now.st_dev &&
        ours.st_ino == now.st_ino)
        removed = ::unlink(name.constData()) == 0;  // still locked, so nobody takes it for a leftover meanwhile
    release();
    return removed;
}

OwnedFile OwnedFile::take_leftover(const QString& path, const std::function<bool(const BirthId&)>& proven)
{
    OwnedFile file;
    // Proven before it is even opened, so a file of somebody else's is never
    // opened nor locked; the file opened must then be the one proven, locked,
    // and still be what the name leads to.
    const std::optional<BirthId> seen = entry_birth(path);
    if (!seen || !proven(*seen))
        return file;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting for a writer if a pipe has taken the name; the
    // S_ISREG test below then turns it away.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return file;
    file.fd_ = fd;
    file.path_ = path;
    struct stat opened {};
    struct stat now {};
    // The name is looked up again only after the lock is won, since a previous holder could unlink
    // or replace the file until then.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || descriptor_birth(fd) != seen ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::lstat(name.constData(), &now) != 0 || now.st_dev != opened.st_dev ||
        now.st_ino != opened.st_ino)
        file.release();
    return file;
}

bool remove_if_unlocked(const QString& path, const std::function<bool(const BirthId&)>& proven)
{
    // A failed takeover is an invalid object, on which remove returns false.
    return OwnedFile::take_leftover(path, proven).remove();
}

}  // namespace korva
