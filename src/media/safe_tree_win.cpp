// Windows: folders are walked by path, but every entry is looked at with
// FILE_FLAG_OPEN_REPARSE_POINT first, so a reparse point (symbolic link,
// junction) is described and removed as itself and never entered, and each
// folder is checked to still be the one seen before it is entered or removed.
#include "media/safe_tree.h"

#include "media/writer_check.h"
#include "media/writer_hold_win.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace korva {

namespace {

// The pointer leads into the string's own buffer, so it is good only while that string lives
// unchanged. A temporary passed straight into a system call lasts until the call returns. The cast
// fits because wchar_t has 16 bits on Windows.
const wchar_t* wide(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

// To be called right after the step that failed, since later system calls may replace the error
// code.
QString last_error()
{
    return QStringLiteral("system error %1").arg(GetLastError());
}

enum class Mode { Scan, Delete };

struct Walker {
    Mode mode;
    const std::function<void(const TreeEntry&)>* visit = nullptr;
    const std::function<bool(const TreeEntry&)>* may_remove = nullptr;
    WriterCheck writers = WriterCheck::Off;

    // Handles one folder by path and calls itself for those beneath: the callback runs first, then
    // the contents are walked, then the entry is removed. A status other than Ok ends the walk at
    // every level.
    TreeResult walk(const QString& dir_path, const FileId& dir_id, const QString& prefix)
    {
        // All names are collected and the search handle is closed before an entry is touched; an
        // open search handle would get in the way of removing the folder.
        QStringList names;
        WIN32_FIND_DATAW data;
        const QString pattern = QDir::toNativeSeparators(dir_path) + QStringLiteral("\\*");
        const HANDLE find = FindFirstFileW(wide(pattern), &data);
        // An empty folder is no failure here, since the search still finds "." and "..".
        if (find == INVALID_HANDLE_VALUE)
            return {TreeStatus::Failed, QStringLiteral("%1: %2").arg(prefix, last_error())};
        do {
            const QString name = QString::fromWCharArray(data.cFileName);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names << name;
        } while (FindNextFileW(find, &data));
        FindClose(find);

        for (const QString& name : names) {
            const QString path = dir_path + QLatin1Char('/') + name;
            const auto stamp = entry_stamp(path);
            if (!stamp)
                continue;  // gone meanwhile
            TreeEntry entry;
            entry.name = name;
            entry.relative = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
            entry.stamp = *stamp;
            entry.folder = dir_id;
            if (mode == Mode::Scan)
                (*visit)(entry);
            else if (!(*may_remove)(entry))
                return {TreeStatus::Refused, entry.relative};
            // A link to a folder can have both flags set; it must not be entered.
            const bool real_dir = stamp->is_dir && !stamp->is_link;
            if (real_dir) {
                const TreeResult inner = walk(path, stamp->id, entry.relative);
                if (!inner.ok())
                    return inner;
            }
            if (mode == Mode::Delete) {
                // Only a file that is no link, with writers On, needs the handle that checks for
                // writers. Folders, links and unchecked files are removed by name.
                const TreeResult removed = real_dir || stamp->is_link || writers == WriterCheck::Off
                                               ? remove_by_path(path, *stamp, entry.relative)
                                               : remove_file(path, *stamp, entry.relative);
                if (!removed.ok())
                    return removed;
            }
        }
        return {};
    }

    static TreeResult remove_by_path(const QString& path, const FileStamp& stamp, const QString& relative)
    {
        const auto again = entry_stamp(path);
        // Only the identity is compared: emptying a folder changes its times, so the full stamp
        // taken earlier would no longer match.
        if (!again || !(again->id == stamp.id))
            return {TreeStatus::Replaced, relative};
        // A link to a folder is removed with RemoveDirectoryW too, which takes away the link and
        // leaves its target alone.
        const BOOL removed = stamp.is_dir ? RemoveDirectoryW(wide(QDir::toNativeSeparators(path)))
                                          : DeleteFileW(wide(QDir::toNativeSeparators(path)));
        if (!removed)
            return {TreeStatus::Failed, QStringLiteral("%1: %2").arg(relative, last_error())};
        return {};
    }

    // A file removed through a handle that shuts writers out, only while it is
    // still the entry the caller saw.
    static TreeResult remove_file(const QString& path, const FileStamp& stamp, const QString& relative)
    {
        // walk comes here only with writers On, hence the fixed value. One handle serves the
        // checks and the removal, so both concern the same file.
        DeleteHandle file(path, WriterCheck::On);
        if (file.being_written())
            return {TreeStatus::BeingWritten, relative};
        if (file.missing())
            return {TreeStatus::Replaced, relative};
        if (!file.valid())
            return {TreeStatus::Failed, QStringLiteral("%1: %2").arg(relative, file.reason())};
        const auto now = file.stamp();
        // The full stamp must match, so a file rewritten since may_remove saw it is kept and gives
        // Replaced.
        if (!now || !(*now == stamp))
            return {TreeStatus::Replaced, relative};
        QString error;
        if (!file.remove(&error))
            return {TreeStatus::Failed, QStringLiteral("%1: %2").arg(relative, error)};
        return {};
    }
};

// Accepts top only when it is a real folder and, if expected is given, that very one; id is
// written only on Ok. The link test comes before the others so that a link to a folder gives
// IsLink and not Replaced.
TreeResult check_top(const QString& top, std::optional<FileId> expected, FileId* id)
{
    const auto stamp = entry_stamp(top);
    if (!stamp)
        return {TreeStatus::Missing, top};
    if (stamp->is_link)
        return {TreeStatus::IsLink, top};
    if (!stamp->is_dir || (expected && !(*expected == stamp->id)))
        return {TreeStatus::Replaced, top};
    *id = stamp->id;
    return {};
}

}  // namespace

TreeResult scan_tree(const QString& top, std::optional<FileId> expected,
                     const std::function<void(const TreeEntry&)>& visit)
{
    FileId id;
    const TreeResult checked = check_top(top, expected, &id);
    if (!checked.ok())
        return checked;
    Walker walker{Mode::Scan, &visit, nullptr};
    return walker.walk(top, id, QString());
}

TreeResult delete_tree(const QString& top, std::optional<FileId> expected,
                       const std::function<bool(const TreeEntry&)>& may_remove, WriterCheck writers)
{
    FileId id;
    TreeResult result = check_top(top, expected, &id);
    if (!result.ok())
        return result;
    Walker walker{Mode::Delete, nullptr, &may_remove, writers};
    result = walker.walk(top, id, QString());
    if (!result.ok())
        return result;
    // The identity found at the start is now the expected one, so a folder put in place of top
    // during the walk is not removed. The argument is passed as a copy, so id can be both input
    // and output.
    result = check_top(top, id, &id);
    if (!result.ok())
        return result;
    if (!RemoveDirectoryW(wide(QDir::toNativeSeparators(top))))
        return {TreeStatus::Failed, QStringLiteral("%1: %2").arg(top, last_error())};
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
    const auto dir = entry_stamp(QFileInfo(path).absolutePath());
    // A link in place of the folder is refused, wherever it leads.
    if (!dir || dir->is_link || !(dir->id == folder))
        return fail(QStringLiteral("its folder was replaced during the run"));
    const QString changed = QStringLiteral("the file changed during the run");
    // Checked and deleted through one handle: what is deleted is what was checked.
    DeleteHandle file(path, expected.is_dir || expected.is_link ? WriterCheck::Off : writers);
    if (file.being_written())
        return fail(writer_state_text(WriterState::Writing, {}));
    // A file that has vanished is reported as changed, not as a system error.
    if (file.missing())
        return fail(changed);
    if (!file.valid())
        return fail(file.reason());
    const auto now = file.stamp();
    if (!now || !(*now == expected))
        return fail(changed);
    QString why;
    if (!file.remove(&why))
        return fail(why);
    return true;
}

}  // namespace korva
