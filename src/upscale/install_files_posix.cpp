/*
 * Does the installer's file work with POSIX calls. A tree move holds folders open as descriptors
 * and works relative to them, so later steps act on the folders that were opened even if a path
 * changes meanwhile. It runs the same code twice, first checking and then moving, with merge()
 * recursing through the staged folders. Files move by rename, so staging and target have to be on
 * one file system. A new file is created exclusively, written, then kept by finish() or removed by
 * discard().
 */
#include "upscale/install_files.h"

#include "media/fd_posix.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace korva {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Opens folder `name` in `parent` without following a link; the reason on failure.
Fd open_folder(int parent, const QByteArray& name, const QString& path, QString* error)
{
    Fd fd(::openat(parent, name.constData(), FOLDER_FLAGS));
    if (!fd.valid()) {
        struct stat st;
        // The open fails for a link as for other errors; looking again without following tells the
        // two apart for the message.
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            *error = link_refused_text(path);
        else
            *error = QStringLiteral("could not open folder %1: %2").arg(shown(path), qt_error_string(errno));
    }
    return fd;
}

// The names in folder `fd`, read before anything in it changes.
bool list_names(int fd, std::vector<QByteArray>* names, QString* error, const QString& path)
{
    // closedir() also closes the descriptor it was given, so a duplicate goes in and `fd` stays
    // open for the caller. The duplicate shares its read position with `fd`, so without rewinding,
    // the moving pass would start where the checking pass stopped and find no names.
    const int copy = ::dup(fd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        *error = QStringLiteral("could not read folder %1: %2").arg(shown(path), qt_error_string(errno));
        return false;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names->push_back(name);
    }
    ::closedir(dir);
    return true;
}

// Moves (or, with `apply` off, only checks) what folder `from` holds into folder
// `to`, which is -1 when it does not exist yet (checking only).
bool merge(int from, int to, const QString& from_path, const QString& to_path, bool apply, QString* error)
{
    std::vector<QByteArray> names;
    if (!list_names(from, &names, error, from_path))
        return false;
    for (const QByteArray& name : names) {
        const QString source = from_path + QLatin1Char('/') + QFile::decodeName(name);
        const QString target = to_path + QLatin1Char('/') + QFile::decodeName(name);
        struct stat staged;
        // Links, pipes and devices among the staged files stop the install here, because the type
        // is read without following a link.
        if (::fstatat(from, name.constData(), &staged, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISDIR(staged.st_mode) || S_ISREG(staged.st_mode))) {
            *error = QStringLiteral("%1 is neither a file nor a folder").arg(shown(source));
            return false;
        }
        struct stat there;
        bool exists = false;
        if (to >= 0) {
            if (::fstatat(to, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
                exists = true;
            } else if (errno != ENOENT) {
                *error = QStringLiteral("could not look at %1: %2").arg(shown(target), qt_error_string(errno));
                return false;
            }
        }
        if (exists && S_ISLNK(there.st_mode)) {
            *error = link_refused_text(target);
            return false;
        }
        if (S_ISDIR(staged.st_mode)) {
            if (exists && !S_ISDIR(there.st_mode)) {
                *error =
                    QStringLiteral("could not create folder %1: a file of that name is in the way").arg(shown(target));
                return false;
            }
            // EEXIST is accepted because the folder may have appeared since the look above;
            // open_folder() below still fails if it is a link or not a folder. Target folders are
            // made new rather than moved, so the staged ones stay behind, emptied of their files.
            if (apply && !exists && ::mkdirat(to, name.constData(), 0755) != 0 && errno != EEXIST) {
                *error = QStringLiteral("could not create folder %1: %2").arg(shown(target), write_error_text(errno));
                return false;
            }
            const Fd inner_from = open_folder(from, name, source, error);
            if (!inner_from.valid())
                return false;
            Fd inner_to;
            // While checking, a missing target folder leaves `inner_to` empty and the recursion
            // examines just the staged side. While moving, it exists by now, so it has to open.
            if (apply || exists) {
                inner_to = open_folder(to, name, target, error);
                if (!inner_to.valid())
                    return false;
            }
            if (!merge(inner_from.get(), inner_to.get(), source, target, apply, error))
                return false;
            continue;
        }
        if (exists && S_ISDIR(there.st_mode)) {
            *error = QStringLiteral("could not write %1: a folder of that name is in the way").arg(shown(target));
            return false;
        }
        // Replaces the name, never what a name points at.
        if (apply && ::renameat(from, name.constData(), to, name.constData()) != 0) {
            *error = QStringLiteral("could not write %1: %2").arg(shown(target), write_error_text(errno));
            return false;
        }
    }
    return true;
}

}  // namespace

QString write_error_text(int system_error)
{
    if (system_error == ENOSPC || system_error == EDQUOT)
        return QStringLiteral("not enough disk space");
    return qt_error_string(system_error);
}

bool is_link(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

NewFile::~NewFile()
{
    discard();
}

bool NewFile::create(const QString& path, QString* error)
{
    // Drops an unfinished file from an earlier use, so one object holds at most one file.
    discard();
    // O_EXCL with O_CREAT makes an existing name fail, even a dangling link, so the file is new
    // and discard() may delete it. The umask trims the 0666 mode, giving 0644 under umask 022.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Saved first, since building the message can change errno.
        const int code = errno;
        *error = code == ENOSPC || code == EDQUOT
                     ? write_error_text(code)
                     : QStringLiteral("could not write %1: %2").arg(shown(path), qt_error_string(code));
        return false;
    }
    path_ = path;
    handle_ = fd;
    open_ = true;
    return true;
}

bool NewFile::write(const char* data, qint64 size, QString* error)
{
    // write() may take part of the data: if 6 of 10 bytes go out, the next round sends the
    // remaining 4. An interrupted call wrote nothing and is repeated.
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(handle_), data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            *error = code == ENOSPC || code == EDQUOT
                         ? write_error_text(code)
                         : QStringLiteral("could not write %1: %2").arg(shown(path_), qt_error_string(code));
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool NewFile::finish(QString* error)
{
    if (!open_)
        return false;
    const int fd = static_cast<int>(handle_);
    // Given up before close(), because the descriptor must not be closed a second time even when
    // close() reports an error.
    handle_ = -1;
    // A write error can surface as late as close(), on a network file system for instance, so the
    // file is removed then too.
    if (::close(fd) != 0) {
        const int code = errno;
        *error = code == ENOSPC || code == EDQUOT
                     ? write_error_text(code)
                     : QStringLiteral("could not write %1: %2").arg(shown(path_), qt_error_string(code));
        ::unlink(QFile::encodeName(path_).constData());
        open_ = false;
        return false;
    }
    open_ = false;
    // path() is empty from here on, so a caller that needs the name has to take it before
    // finish().
    path_.clear();
    return true;
}

void NewFile::discard()
{
    // Makes repeated calls harmless, and keeps the destructor from removing a file that finish()
    // let stay.
    if (!open_)
        return;
    ::close(static_cast<int>(handle_));
    // Removes the name this object made; a link put in its place goes, not its target.
    ::unlink(QFile::encodeName(path_).constData());
    handle_ = -1;
    open_ = false;
    path_.clear();
}

bool replace_file(const QString& from, const QString& to, QString* error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = QStringLiteral("could not write %1: %2").arg(shown(to), write_error_text(errno));
    return false;
}

bool move_tree_into(const QString& staged, const QString& root, const QString& target, QString* error)
{
    const Fd root_fd(::open(QFile::encodeName(root).constData(), FOLDER_FLAGS));
    if (!root_fd.valid()) {
        *error = is_link(root)
                     ? link_refused_text(root)
                     : QStringLiteral("could not open folder %1: %2").arg(shown(root), qt_error_string(errno));
        return false;
    }
    const Fd staged_fd(::open(QFile::encodeName(staged).constData(), FOLDER_FLAGS));
    if (!staged_fd.valid()) {
        *error = QStringLiteral("could not open folder %1: %2").arg(shown(staged), qt_error_string(errno));
        return false;
    }
    // `target` is split into steps below `root`: "/opt/app" and "/opt/app/engine/bin" give
    // "engine" and "bin".
    const QStringList steps = QDir(root).relativeFilePath(target).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.contains(QLatin1String(".."))) {
        *error = QStringLiteral("%1 lies outside %2").arg(shown(target), shown(root));
        return false;
    }

    // First only look, so a link or a misplaced folder stops the install before
    // anything has moved; then move, still never following a link.
    for (const bool apply : {false, true}) {
        // Each pass walks down from a duplicate, so `root_fd` stays open for the second pass.
        Fd folder(::dup(root_fd.get()));
        QString path = root;
        bool missing = false;
        for (const QString& step : steps) {
            path += QLatin1Char('/') + step;
            const QByteArray name = QFile::encodeName(step);
            struct stat st;
            if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    *error = QStringLiteral("could not look at %1: %2").arg(shown(path), qt_error_string(errno));
                    return false;
                }
                // The checking pass creates nothing. If "engine" is missing, the steps under it
                // are too, so the walk ends and merge() gets -1.
                if (!apply) {
                    missing = true;
                    break;
                }
                if (::mkdirat(folder.get(), name.constData(), 0755) != 0 && errno != EEXIST) {
                    *error = QStringLiteral("could not create folder %1: %2").arg(shown(path), write_error_text(errno));
                    return false;
                }
            } else if (S_ISLNK(st.st_mode)) {
                *error = link_refused_text(path);
                return false;
            } else if (!S_ISDIR(st.st_mode)) {
                *error =
                    QStringLiteral("could not create folder %1: a file of that name is in the way").arg(shown(path));
                return false;
            }
            Fd inner = open_folder(folder.get(), name, path, error);
            if (!inner.valid())
                return false;
            folder = std::move(inner);
        }
        if (!merge(staged_fd.get(), missing ? -1 : folder.get(), staged, target, apply, error))
            return false;
    }
    return true;
}

ModeChange add_execute_permission(const QString& path, QString* error)
{
    // O_NOFOLLOW: a link at the path fails here instead of leading to its target.
    // O_NONBLOCK: a pipe put there does not hold the installer up.
    const Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // is_link() can overwrite errno, so the reason for the failed open is kept first.
        const int code = errno;
        if (is_link(path)) {
            *error = link_refused_text(path);
            return ModeChange::Link;
        }
        *error = qt_error_string(code);
        return code == ENOENT ? ModeChange::Missing : ModeChange::Failed;
    }
    // Type and mode are read from the open descriptor, and the change goes to the same descriptor,
    // so all of it concerns one file even if the path is replaced meanwhile.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        *error = qt_error_string(errno);
        return ModeChange::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return ModeChange::Failed;
    }
    // Existing bits stay and the three execute bits are added: 0644 becomes 0755, 0600 becomes
    // 0711. The mask drops the file type bits, which are not permissions.
    if (::fchmod(fd.get(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) != 0) {
        *error = qt_error_string(errno);
        return ModeChange::Failed;
    }
    return ModeChange::Done;
}

}  // namespace korva
