#include "encode/folder_cleanup.h"

#include "media/file_selection.h"

#include <QFileInfo>

#include <algorithm>

namespace korva {

namespace {

bool is_beneath(const QString& path, const QString& folder)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

QString stem_of(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Artwork that media libraries keep beside a video: "movie-poster.jpg".
const QStringList ARTWORK_WORDS{"poster",   "fanart",    "thumb", "banner", "landscape",
                                "clearart", "clearlogo", "logo",  "disc"};
const QStringList FOLDER_COMPANIONS{"folder.jpg", "poster.jpg", "fanart.jpg", "thumbs.db", "desktop.ini", ".ds_store"};

}  // namespace

bool FolderCleanup::is_companion_name(const QString& name, const QString& stem)
{
    if (stem.isEmpty() || is_video(name) || name.size() <= stem.size() + 1 || !name.startsWith(stem))
        return false;
    const QChar joint = name.at(stem.size());
    if (joint == QLatin1Char('.'))
        return true;  // movie.srt, movie.en.srt, movie.nfo, movie.jpg
    if (joint != QLatin1Char('-'))
        return false;
    return ARTWORK_WORDS.contains(stem_of(name.mid(stem.size() + 1)).toLower());
}

bool FolderCleanup::is_folder_companion(const QString& name)
{
    return FOLDER_COMPANIONS.contains(name.toLower());
}

FolderCleanup::FolderCleanup(const QStringList& found) : found_(found)
{
    for (const QString& path : found_) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!candidates_.contains(folder))
            candidates_ << folder;
    }
    // Shallow folders first: deleting one takes everything beneath it.
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [](const QString& a, const QString& b) { return a.count('/') < b.count('/'); });
}

void FolderCleanup::record_source(const QString& source)
{
    const auto stamp = entry_stamp(source);
    const auto folder = target_stamp(QFileInfo(source).absolutePath());
    if (stamp && folder) {
        recorded_.insert(source, {*stamp, folder->id, stem_of(QFileInfo(source).fileName())});
        // The folder as it was when its videos were encoded; a folder swapped since is not this one.
        if (!folder_ids_.contains(QFileInfo(source).absolutePath()))
            folder_ids_.insert(QFileInfo(source).absolutePath(), folder->id);
    } else {
        recorded_.remove(source);
    }
}

void FolderCleanup::record_output(const QString& output)
{
    if (const auto stamp = entry_stamp(output))
        outputs_.insert(stamp->id);
    protect_folder(QFileInfo(output).absolutePath());
}

void FolderCleanup::record_subtitle(const QString& path)
{
    if (const auto stamp = entry_stamp(path))
        subtitles_.insert(stamp->id);
}

void FolderCleanup::protect_folder(const QString& folder)
{
    if (const auto stamp = target_stamp(folder))
        protected_folders_.insert(stamp->id);
}

QStringList FolderCleanup::record_success(const QString& source)
{
    const auto it = recorded_.constFind(source);
    if (it == recorded_.constEnd())
        return {};  // never seen before its encode: nothing is known to be safe
    succeeded_.insert(source);
    verified_.insert(it->stamp.id, *it);
    QStringList ready;
    for (const QString& folder : candidates_) {
        if (!is_beneath(source, folder) || was_deleted(folder))
            continue;  // only folders above the file can have changed
        bool all_done = true;
        for (const QString& video : found_)
            all_done = all_done && (!is_beneath(video, folder) || succeeded_.contains(video));
        if (all_done)
            ready << folder;
    }
    return ready;
}

bool FolderCleanup::delete_source(const QString& source, QString* error) const
{
    const auto it = recorded_.constFind(source);
    if (it == recorded_.constEnd() || !succeeded_.contains(source)) {
        if (error)
            *error = QStringLiteral("it was not encoded by this run");
        return false;
    }
    return remove_file_checked(source, it->stamp, it->folder, error);
}

bool FolderCleanup::accounts_for(const TreeEntry& entry) const
{
    const FileStamp& s = entry.stamp;
    if (outputs_.contains(s.id))
        return false;
    if (s.is_dir && !s.is_link)
        return !protected_folders_.contains(s.id);
    if (!entry.name_readable)
        return false;
    const auto source = verified_.constFind(s.id);
    if (source != verified_.constEnd() && source->stamp == s)
        return true;
    if (subtitles_.contains(s.id) || is_folder_companion(entry.name))
        return true;
    for (const Source& v : verified_)
        if (v.folder == entry.folder && is_companion_name(entry.name, v.stem))
            return true;
    return false;
}

std::optional<FileId> FolderCleanup::folder_id(const QString& folder) const
{
    const auto it = folder_ids_.constFind(folder);
    return it == folder_ids_.constEnd() ? std::nullopt : std::optional<FileId>(*it);
}

FolderCleanup::Inventory FolderCleanup::inventory(const QString& folder) const
{
    Inventory result;
    const auto id = folder_id(folder);
    if (!id) {
        result.scan = {TreeStatus::Replaced, folder};
        return result;
    }
    QString protected_folder;
    result.scan = scan_tree(folder, id, [this, &result, &protected_folder](const TreeEntry& entry) {
        if (accounts_for(entry))
            return;
        if (entry.stamp.is_dir && !entry.stamp.is_link) {
            protected_folder = entry.relative;  // an output folder: what is in it counts, not the folder
            return;
        }
        result.foreign += 1;
        if (result.example.isEmpty())
            result.example = entry.relative;
    });
    if (result.foreign == 0 && !protected_folder.isEmpty()) {
        result.foreign = 1;
        result.example = protected_folder;
    }
    return result;
}

TreeResult FolderCleanup::delete_folder(const QString& folder)
{
    const auto id = folder_id(folder);
    if (!id)
        return {TreeStatus::Replaced, folder};
    const TreeResult result = delete_tree(folder, id, [this](const TreeEntry& entry) { return accounts_for(entry); });
    if (result.ok())
        deleted_.insert(folder);
    return result;
}

bool FolderCleanup::was_deleted(const QString& folder) const
{
    for (const QString& gone : deleted_)
        if (folder == gone || is_beneath(folder, gone))
            return true;
    return false;
}

bool delete_folder_tree(const QString& folder, QString* error)
{
    const TreeResult result = delete_tree(folder, std::nullopt, [](const TreeEntry&) { return true; });
    if (!result.ok() && error)
        *error = result.status == TreeStatus::IsLink ? QStringLiteral("%1 is a link").arg(folder) : result.detail;
    return result.ok();
}

}  // namespace korva
