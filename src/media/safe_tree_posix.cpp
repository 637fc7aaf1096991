/*
 * Lists or deletes a folder tree, and removes single files, by working relative to open folder
 * descriptors. scan_tree and delete_tree set up a Walker and pass it to walk_top, which opens and
 * checks the top folder and starts the recursive walk. The walk looks at a name, runs the
 * callback, descends into folders and, in Delete mode, removes the entry on the way back. A status
 * other than Ok ends the whole walk and is returned unchanged. delete_tree then removes the
 * emptied top folder by path, after comparing its identity with the one found at the start.
 */
#include "media/safe_tree.h"

#include "media/fd_posix.h"
#include "media/stat_stamp_posix.h"
#include "media/writer_hold_posix.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

namespace {

QString system_error(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

TreeResult failure(TreeStatus status, const QString& detail)
{
    return {status, detail};
}

enum class Mode { Scan, Delete };

struct Walker {
    Mode mode;
    // Scan uses visit and Delete uses may_remove; the other stays null. Both point at the caller's
    // callbacks, so a Walker must not outlive the call that built it.
    const std::function<void(const TreeEntry&)>* visit = nullptr;
    const std::function<bool(const TreeEntry&)>* may_remove = nullptr;
    WriterCheck writers = WriterCheck::Off;

    // Handles one folder and calls itself for those beneath. dir_fd stays open until the contents
    // are done, so a deep tree holds one descriptor per level. prefix is empty for the top folder,
    // which gives "a" and then "a/b" as relative paths.
    TreeResult walk(int dir_fd, const FileId& dir_id, const QString& prefix)
    {
        std::vector<QByteArray> names;
        // The names are gathered before an entry is touched, so deletions do not disturb a listing
        // in progress.
        if (!read_names(dir_fd, &names))
            return failure(TreeStatus::Failed, QStringLiteral("%1: %2").arg(prefix, system_error(errno)));
        for (const QByteArray& raw : names) {
            struct stat st {};
            if (::fstatat(dir_fd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;  // gone meanwhile
                return failure(TreeStatus::Failed,
                               QStringLiteral("%1: %2").arg(QFile::decodeName(raw), system_error(errno)));
            }
            TreeEntry entry;
            const QString decoded = QFile::decodeName(raw);
            // A name is readable when decoding and encoding give back the same bytes. With UTF-8
            // names, a lone byte 0xFF decodes to U+FFFD, which encodes to three other bytes, so
            // name stays empty. The system calls use raw and still work.
            entry.name_readable = QFile::encodeName(decoded) == raw;
            entry.name = entry.name_readable ? decoded : QString();
            entry.relative = prefix.isEmpty() ? decoded : prefix + QLatin1Char('/') + decoded;
            entry.stamp = stamp_from_stat(st);
            entry.folder = dir_id;

            // A folder's callback runs before its contents are read, but the folder is removed
            // after them. A refusal deep down thus leaves the parent folders in place, while
            // entries already removed stay removed.
            if (mode == Mode::Scan)
                (*visit)(entry);
            else if (!(*may_remove)(entry))
                return failure(TreeStatus::Refused, entry.relative);

            if (entry.stamp.is_dir) {
                const Fd child(::openat(dir_fd, raw.constData(), FOLDER_FLAGS));
                struct stat opened {};
                if (child.get() < 0 || ::fstat(child.get(), &opened) != 0)
                    return failure(TreeStatus::Failed,
                                   QStringLiteral("%1: %2").arg(entry.relative, system_error(errno)));
                // The folder may have been swapped between fstatat and openat; device and inode
                // must match what the callback was shown.
                if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
                    return failure(TreeStatus::Replaced, entry.relative);
                const TreeResult inner = walk(child.get(), entry.stamp.id, entry.relative);
                if (!inner.ok())
                    return inner;
            }
            if (mode == Mode::Delete) {
                const TreeResult removed = remove(dir_fd, raw, st, entry.relative);
                if (!removed.ok())
                    return removed;
            }
        }
        return {};
    }

    TreeResult remove(int dir_fd, const QByteArray& raw, const struct stat& st, const QString& relative) const
    {
        if (writers == WriterCheck::On && S_ISREG(st.st_mode)) {
            // Held across the removal: a writer opening it meanwhile waits for us.
            WriterHold hold(dir_fd, raw, st);
            if (hold.state() == WriterState::Writing)
                return failure(TreeStatus::BeingWritten, relative);
            // Tested before Unknown, so that a swapped entry is reported as Replaced and not as a
            // failed check.
            if (!hold.same())
                return failure(TreeStatus::Replaced, relative);
            if (hold.state() == WriterState::Unknown)
                return failure(TreeStatus::Failed,
                               QStringLiteral("%1: %2").arg(relative, writer_state_text(hold.state(), hold.reason())));
            if (!hold.still_free())
                return failure(TreeStatus::BeingWritten, relative);
            return unlink_entry(dir_fd, raw, false, relative);
        }
        return unlink_entry(dir_fd, raw, S_ISDIR(st.st_mode), relative);
    }

    static TreeResult unlink_entry(int dir_fd, const QByteArray& raw, bool is_dir, const QString& relative)
    {
        // An entry that is already gone counts as removed. Folders need AT_REMOVEDIR, which works
        // only on an empty one.
        if (::unlinkat(dir_fd, raw.constData(), is_dir ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            return failure(TreeStatus::Failed, QStringLiteral("%1: %2").arg(relative, system_error(errno)));
        return {};
    }
};

// Opens the top folder without following a link in its last place.
TreeResult open_top(const QString& top, std::optional<FileId> expected, int* fd, FileId* id)
{
    const QByteArray path = QFile::encodeName(top);
    *fd = ::open(path.constData(), FOLDER_FLAGS);
    if (*fd < 0) {
        // Kept because lstat below may overwrite errno.
        const int code = errno;
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return failure(TreeStatus::IsLink, top);
        if (code == ENOENT)
            return failure(TreeStatus::Missing, top);
        return failure(TreeStatus::Failed, QStringLiteral("%1: %2").arg(top, system_error(code)));
    }
    struct stat st {};
    if (::fstat(*fd, &st) != 0)
        return failure(TreeStatus::Failed, QStringLiteral("%1: %2").arg(top, system_error(errno)));
    *id = stamp_from_stat(st).id;
    if (expected && !(*expected == *id))
        return failure(TreeStatus::Replaced, top);
    return {};
}

// Walks everything beneath the top folder, opened without following a link.
TreeResult walk_top(const QString& top, std::optional<FileId> expected, Walker& walker, FileId* id)
{
    int raw_fd = -1;
    const TreeResult opened = open_top(top, expected, &raw_fd, id);
    // Wrapped before the result is checked: open_top can fail with the descriptor already open, as
    // on Replaced, and it must still be closed.
    const Fd fd(raw_fd);
    if (!opened.ok())
        return opened;
    return walker.walk(fd.get(), *id, QString());
}

}  // namespace

TreeResult scan_tree(const QString& top, std::optional<FileId> expected,
                     const std::function<void(const TreeEntry&)>& visit)
{
    Walker walker{Mode::Scan, &visit, nullptr};
    FileId id;
    return walk_top(top, expected, walker, &id);
}

TreeResult delete_tree(const QString& top, std::optional<FileId> expected,
                       const std::function<bool(const TreeEntry&)>& may_remove, WriterCheck writers)
{
    Walker walker{Mode::Delete, nullptr, &may_remove, writers};
    FileId id;
    const TreeResult inner = walk_top(top, expected, walker, &id);
    if (!inner.ok())
        return inner;
    // The top folder itself, only while it is still the folder just emptied.
    const auto now = entry_stamp(top);
    // A top folder that has vanished by now gives Replaced as well, not Missing.
    if (!now || now->is_link || !(now->id == id))
        return failure(now && now->is_link ? TreeStatus::IsLink : TreeStatus::Replaced, top);
    if (::rmdir(QFile::encodeName(top).constData()) != 0)
        return failure(TreeStatus::Failed, QStringLiteral("%1: %2").arg(top, system_error(errno)));
    return {};
}

bool remove_file_checked(const QString& path, const FileStamp& expected, const FileId& folder, QString* error,
                         WriterCheck writers)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    const Fd dir(::open(QFile::encodeName(info.absolutePath()).constData(), FOLDER_FLAGS));
    struct stat st {};
    if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0)
        return fail(system_error(errno));
    if (!(stamp_from_stat(st).id == folder))
        return fail(QStringLiteral("its folder was replaced during the run"));
    // From here the file is reached by its bare name within the checked folder, so a later change
    // to the path above it has no effect.
    const QByteArray name = QFile::encodeName(info.fileName());
    if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(system_error(errno));
    const QString changed = QStringLiteral("the file changed during the run");
    // The whole stamp is compared, not just the identity, so a file rewritten in place is kept.
    if (!(stamp_from_stat(st) == expected))
        return fail(changed);
    if (writers == WriterCheck::On && S_ISREG(st.st_mode)) {
        // Held across the removal: a writer opening it meanwhile waits for us.
        WriterHold hold(dir.get(), name, st);
        const QString writing = writer_state_text(WriterState::Writing, {});
        if (hold.state() == WriterState::Writing)
            return fail(writing);
        if (!hold.same())
            return fail(changed);
        if (hold.state() == WriterState::Unknown)
            return fail(writer_state_text(hold.state(), hold.reason()));
        if (!hold.still_free())
            return fail(writing);
        if (::unlinkat(dir.get(), name.constData(), 0) != 0)
            return fail(system_error(errno));
        return true;
    }
    // Entries that are not regular files, and all entries with writers Off, end up here. Without
    // AT_REMOVEDIR a folder makes unlinkat fail. Unlike in the tree walk, an entry that is already
    // gone is an error.
    if (::unlinkat(dir.get(), name.constData(), 0) != 0)
        return fail(system_error(errno));
    return true;
}

}  // namespace korva
