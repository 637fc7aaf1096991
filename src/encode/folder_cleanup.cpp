#include "encode/folder_cleanup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace korva {

FolderCleanup::FolderCleanup(const QStringList& found) : found_(found)
{
    for (const QString& path : found_) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!candidates_.contains(folder))
            candidates_ << folder;
    }
    // Shallow folders first: deleting one takes everything beneath it.
    std::sort(candidates_.begin(), candidates_.end(),
              [](const QString& a, const QString& b) { return a.count('/') < b.count('/'); });
}

bool FolderCleanup::is_beneath(const QString& path, const QString& folder)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

void FolderCleanup::record_output(const QString& output)
{
    outputs_ << QFileInfo(output).absoluteFilePath();
}

bool FolderCleanup::may_delete(const QString& folder) const
{
    for (const QString& gone : deleted_)
        if (folder == gone || is_beneath(folder, gone))
            return false;
    for (const QString& video : found_)
        if (is_beneath(video, folder) && !succeeded_.contains(video))
            return false;
    for (const QString& output : outputs_)
        if (is_beneath(output, folder))
            return false;
    return true;
}

QStringList FolderCleanup::record_success(const QString& source)
{
    succeeded_.insert(source);
    QStringList ready;
    for (const QString& folder : candidates_) {
        if (!is_beneath(source, folder))
            continue;  // only folders above the file can have changed
        bool inside_ready = false;
        for (const QString& r : ready)
            inside_ready = inside_ready || is_beneath(folder, r);
        if (!inside_ready && may_delete(folder))
            ready << folder;
    }
    return ready;
}

void FolderCleanup::mark_deleted(const QString& folder)
{
    deleted_.insert(folder);
}

bool delete_folder_tree(const QString& folder, QString* error)
{
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            if (!delete_folder_tree(entry.filePath(), error))
                return false;
        } else {
            QFile file(entry.filePath());
            if (!file.remove()) {
                if (error)
                    *error = QStringLiteral("%1: %2").arg(entry.filePath(), file.errorString());
                return false;
            }
        }
    }
    if (!QDir().rmdir(folder)) {
        if (error)
            *error = QStringLiteral("%1: could not remove the folder").arg(folder);
        return false;
    }
    return true;
}

}  // namespace korva
