#include "media/trash.h"

#include "media/fd_posix.h"
#include "media/stat_stamp_posix.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

#ifdef __APPLE__

bool move_to_trash(const QString& path, const FileId& expected, QString* error)
{
    return move_to_system_trash(path, expected, QStringLiteral("trash"), error);
}

#else

// The freedesktop.org trash: the home trash for the volume that holds the
// user's data folder, "$topdir/.Trash/$uid" or "$topdir/.Trash-$uid" on others.
// Every folder of it is checked to be a real folder, never a link.
namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

std::optional<struct stat> look(const QString& path)
{
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

// A folder of the trash: made when missing (only the user may enter it), and
// then a real folder, not a link, of the user's, on device `device`.
bool trash_folder(const QString& path, dev_t device)
{
    if (!look(path))
        ::mkdir(encoded(path).constData(), 0700);
    const auto st = look(path);
    return st && S_ISDIR(st->st_mode) && st->st_uid == ::getuid() && st->st_dev == device;
}

QString home_trash()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data) + QStringLiteral("/Trash");
}

// The top folder of the volume that holds `folder`.
QString volume_top(QString folder, dev_t device)
{
    for (;;) {
        const QString parent = QFileInfo(folder).path();
        const auto st = look(parent);
        if (parent == folder || !st || st->st_dev != device)
            return folder;
        folder = parent;
    }
}

// The trash for entries on `device` that lie beneath `folder`; empty when that volume has none.
QString trash_for(const QString& folder, dev_t device)
{
    // The volume of the user's data folder has the home trash, or none.
    const QString home = home_trash();
    QDir().mkpath(QFileInfo(home).path());
    if (const auto st = look(QFileInfo(home).path()); st && st->st_dev == device)
        return trash_folder(home, device) ? home : QString();
    const QString top = volume_top(folder, device);
    const QString uid = QString::number(::getuid());
    // An administrator's shared trash counts only as a sticky, real folder.
    const auto shared = look(top + QStringLiteral("/.Trash"));
    if (shared && S_ISDIR(shared->st_mode) && (shared->st_mode & S_ISVTX) &&
        trash_folder(top + QStringLiteral("/.Trash/") + uid, device))
        return top + QStringLiteral("/.Trash/") + uid;
    if (trash_folder(top + QStringLiteral("/.Trash-") + uid, device))
        return top + QStringLiteral("/.Trash-") + uid;
    return QString();
}

QString nth_name(const QString& name, bool is_dir, int n)
{
    if (n == 1)
        return name;
    const int dot = is_dir ? -1 : name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? QStringLiteral("%1.%2%3").arg(name.left(dot)).arg(n).arg(name.mid(dot))
                   : QStringLiteral("%1.%2").arg(name).arg(n);
}

}  // namespace

bool move_to_trash(const QString& path, const FileId& expected, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The entry is moved from its folder's handle, opened without following a
    // link, and only while it is still the entry expected: a folder or file
    // swapped in meanwhile is never taken.
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    const QByteArray name = encoded(info.fileName());
    const Fd folder(::open(encoded(info.absolutePath()).constData(), FOLDER_FLAGS));
    struct stat st {};
    if (!folder.valid())
        return fail(QStringLiteral("its folder cannot be opened: %1").arg(qt_error_string(errno)));
    if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(qt_error_string(errno));
    const FileStamp now = stamp_from_stat(st);
    if (now.is_link || !(now.id == expected))
        return fail(QStringLiteral("it was replaced during the run"));
    const QString trash = trash_for(info.absolutePath(), st.st_dev);
    if (trash.isEmpty() || !trash_folder(trash + QStringLiteral("/files"), st.st_dev) ||
        !trash_folder(trash + QStringLiteral("/info"), st.st_dev))
        return fail(QStringLiteral("its volume has no trash; nothing was deleted"));
    const Fd files(::open(encoded(trash + QStringLiteral("/files")).constData(), FOLDER_FLAGS));
    const Fd records(::open(encoded(trash + QStringLiteral("/info")).constData(), FOLDER_FLAGS));
    if (!files.valid() || !records.valid())
        return fail(QStringLiteral("the trash cannot be opened: %1").arg(qt_error_string(errno)));

    const QByteArray record = QByteArrayLiteral("[Trash Info]\nPath=") +
                              QUrl::toPercentEncoding(absolute, QByteArrayLiteral("/")) +
                              QByteArrayLiteral("\nDeletionDate=") +
                              QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8() + '\n';
    for (int n = 1; n <= 1000; ++n) {
        const QByteArray trashed = encoded(nth_name(info.fileName(), S_ISDIR(st.st_mode), n));
        const QByteArray record_name = trashed + ".trashinfo";
        // The record claims the name; the entry follows it.
        const int fd = ::openat(records.get(), record_name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(QStringLiteral("the trash cannot be written: %1").arg(qt_error_string(errno)));
        }
        const bool written = ::write(fd, record.constData(), record.size()) == record.size();
        ::close(fd);
        struct stat taken {};
        const bool free = ::fstatat(files.get(), trashed.constData(), &taken, AT_SYMLINK_NOFOLLOW) != 0;
        // The trash is the user's own (checked above): nobody else can put a name in it meanwhile.
        if (written && free && ::renameat(folder.get(), name.constData(), files.get(), trashed.constData()) == 0)
            return true;
        const int code = errno;
        ::unlinkat(records.get(), record_name.constData(), 0);
        if (!written)
            return fail(QStringLiteral("the trash record could not be written"));
        if (free)
            return fail(QStringLiteral("it could not be moved to the trash: %1").arg(qt_error_string(code)));
    }
    return fail(QStringLiteral("the trash holds too many entries named %1").arg(info.fileName()));
}

#endif

}  // namespace korva
