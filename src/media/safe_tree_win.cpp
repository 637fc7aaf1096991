// Windows: folders are walked by path, but every entry is looked at with
// FILE_FLAG_OPEN_REPARSE_POINT first, so a reparse point (symbolic link,
// junction) is described and removed as itself and never entered, and each
// folder is checked to still be the one seen before it is entered or removed.
#include "media/safe_tree.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace korva {

namespace {

const wchar_t* wide(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

QString last_error()
{
    return QStringLiteral("system error %1").arg(GetLastError());
}

enum class Mode { Scan, Delete };

struct Walker {
    Mode mode;
    const std::function<void(const TreeEntry&)>* visit = nullptr;
    const std::function<bool(const TreeEntry&)>* may_remove = nullptr;

    TreeResult walk(const QString& dir_path, const FileId& dir_id, const QString& prefix)
    {
        QStringList names;
        WIN32_FIND_DATAW data;
        const QString pattern = QDir::toNativeSeparators(dir_path) + QStringLiteral("\\*");
        const HANDLE find = FindFirstFileW(wide(pattern), &data);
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
            const bool real_dir = stamp->is_dir && !stamp->is_link;
            if (real_dir) {
                const TreeResult inner = walk(path, stamp->id, entry.relative);
                if (!inner.ok())
                    return inner;
            }
            if (mode == Mode::Delete) {
                const auto again = entry_stamp(path);
                if (!again || !(again->id == stamp->id))
                    return {TreeStatus::Replaced, entry.relative};
                const BOOL removed = stamp->is_dir ? RemoveDirectoryW(wide(QDir::toNativeSeparators(path)))
                                                   : DeleteFileW(wide(QDir::toNativeSeparators(path)));
                if (!removed)
                    return {TreeStatus::Failed, QStringLiteral("%1: %2").arg(entry.relative, last_error())};
            }
        }
        return {};
    }
};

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
                       const std::function<bool(const TreeEntry&)>& may_remove)
{
    FileId id;
    TreeResult result = check_top(top, expected, &id);
    if (!result.ok())
        return result;
    Walker walker{Mode::Delete, nullptr, &may_remove};
    result = walker.walk(top, id, QString());
    if (!result.ok())
        return result;
    result = check_top(top, id, &id);
    if (!result.ok())
        return result;
    if (!RemoveDirectoryW(wide(QDir::toNativeSeparators(top))))
        return {TreeStatus::Failed, QStringLiteral("%1: %2").arg(top, last_error())};
    return {};
}

bool remove_file_checked(const QString& path, const FileStamp& expected, const FileId& folder, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const auto dir = entry_stamp(QFileInfo(path).absolutePath());
    if (!dir || dir->is_link || !(dir->id == folder))
        return fail(QStringLiteral("its folder was replaced during the run"));
    const auto now = entry_stamp(path);
    if (!now || !(*now == expected))
        return fail(QStringLiteral("the file changed during the run"));
    if (!DeleteFileW(wide(QDir::toNativeSeparators(path))))
        return fail(last_error());
    return true;
}

}  // namespace korva
