/*
 * Keeps a record of a folder run's files by identity and decides from it what may be deleted. A
 * source is recorded before its encode and confirmed by record_success, and delete_source refuses
 * it without both. Outputs and subtitles have to be recorded before a folder is judged, because
 * account sorts each tree entry by those sets. inventory uses that sorting to explain what keeps a
 * folder, and the permanent delete in delete_folder asks it again for the entries it meets.
 */
#include "encode/folder_cleanup.h"

#include "media/file_selection.h"
#include "media/trash.h"
#include "media/writer_check.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace korva {

namespace {

bool is_beneath(const QString& path, const QString& folder)
{
    // The closing slash keeps "/v/films2" from counting as beneath "/v/films". A folder is not
    // beneath itself.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

QString stem_of(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot does not start an extension: ".hidden" stays whole, while "a.b.mkv" becomes
    // "a.b".
    return dot > 0 ? name.left(dot) : name;
}

}  // namespace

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
        // Drops a record from an earlier call, so that record_success cannot confirm the source on
        // a stamp that no longer describes it.
        recorded_.remove(source);
    }
}

void FolderCleanup::record_output(const QString& output)
{
    if (const auto stamp = entry_stamp(output))
        outputs_.insert(stamp->id);
    // Done even when the output itself gave no stamp, so its folder is still kept.
    protect_folder(QFileInfo(output).absolutePath());
}

void FolderCleanup::subtitle_proven(const QString& path)
{
    if (const auto stamp = entry_stamp(path)) {
        // Proof wins in either order: it clears an earlier doubt here, and subtitle_unproven
        // passes over an id already proven. A file shared by two encodes therefore needs only one
        // of them to prove its use.
        subtitles_proven_.insert(stamp->id);
        subtitles_unproven_.remove(stamp->id);
    }
}

void FolderCleanup::subtitle_unproven(const QString& path)
{
    if (const auto stamp = entry_stamp(path); stamp && !subtitles_proven_.contains(stamp->id))
        subtitles_unproven_.insert(stamp->id);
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
    // Keyed by file id, so account can recognise the source in a tree scan without relying on its
    // path.
    verified_.insert(it->stamp.id, *it);
    QStringList ready;
    for (const QString& folder : candidates_) {
        if (!is_beneath(source, folder) || was_deleted(folder))
            continue;  // only folders above the file can have changed
        // Videos in subfolders count as well. With /v/a.mkv and /v/s/b.mkv, success of b makes
        // /v/s ready, and /v follows only once a has succeeded too. A found video that never
        // succeeds keeps the folders above it from becoming ready.
        bool all_done = true;
        for (const QString& video : found_)
            all_done = all_done && (!is_beneath(video, folder) || succeeded_.contains(video));
        if (all_done)
            ready << folder;
    }
    return ready;
}

bool FolderCleanup::delete_source(const QString& source, bool to_trash, QString* error) const
{
    // A record alone is not enough, since it is made before the encode; the success must have been
    // marked as well.
    const auto it = recorded_.constFind(source);
    if (it == recorded_.constEnd() || !succeeded_.contains(source)) {
        if (error)
            *error = QStringLiteral("it was not encoded by this run");
        return false;
    }
    if (to_trash)
        return trash_file_checked(source, it->stamp, it->folder, error);
    return remove_file_checked(source, it->stamp, it->folder, error);
}

// Sorts one entry by the first test that matches, so the order matters: an output stays an output
// whatever else is known of it, and matches by id come before those by name. What no test claims
// is Foreign and keeps the folder.
FolderCleanup::Account FolderCleanup::account(const TreeEntry& entry) const
{
    const FileStamp& s = entry.stamp;
    if (outputs_.contains(s.id))
        return Account::Output;
    // Only real folders end here; a link to a folder goes on to the tests for files.
    if (s.is_dir && !s.is_link)
        return protected_folders_.contains(s.id) ? Account::Output : Account::Ours;
    // Comes before the source lookup, so an entry with an unreadable name is Foreign even if its
    // id is that of a verified source.
    if (!entry.name_readable)
        return Account::Foreign;
    const auto source = verified_.constFind(s.id);
    // The same id with a different stamp means the file is no longer as it was recorded before its
    // encode, so the verified output does not vouch for it.
    if (source != verified_.constEnd())
        return source->stamp == s ? Account::Ours : Account::Changed;
    if (subtitles_proven_.contains(s.id))
        return Account::Ours;
    if (subtitles_unproven_.contains(s.id))
        return Account::Subtitle;
    if (is_folder_companion(entry.name))
        return Account::Ours;
    // A fitting name is not enough: the entry must also lie in the very folder its source was in,
    // compared by folder id.
    for (const Source& v : verified_)
        if (v.folder == entry.folder && is_companion_name(entry.name, v.stem))
            return Account::Ours;
    return Account::Foreign;
}

std::optional<FileId> FolderCleanup::folder_id(const QString& folder) const
{
    // Ids are stored by record_source, so a folder that directly held no recorded source has none,
    // and both inventory and delete_folder then answer Replaced.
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
    const auto first = [](QString& slot, const QString& relative) {
        if (slot.isEmpty())
            slot = relative;
    };
    result.scan = scan_tree(folder, id, [&](const TreeEntry& entry) {
        switch (account(entry)) {
        case Account::Ours:
            // A file that could otherwise go still keeps the folder while its writer state is
            // anything but None; folders and links are not asked.
            if (!entry.stamp.is_dir && !entry.stamp.is_link &&
                writer_state(QDir(folder).filePath(entry.relative)) != WriterState::None)
                first(result.writing, entry.relative);
            return;
        case Account::Output: first(result.output, entry.relative); return;
        case Account::Subtitle: first(result.subtitle, entry.relative); return;
        case Account::Changed: first(result.changed, entry.relative); return;
        case Account::Foreign:
            result.foreign += 1;
            first(result.example, entry.relative);
            return;
        }
    });
    return result;
}

TreeResult FolderCleanup::delete_folder(const QString& folder, bool to_trash)
{
    const auto id = folder_id(folder);
    if (!id)
        return {TreeStatus::Replaced, folder};
    const TreeResult result =
        to_trash ? trash_folder_checked(folder, *id)
                 : delete_tree(
                       folder, id, [this](const TreeEntry& entry) { return account(entry) == Account::Ours; },
                       WriterCheck::On);
    // Marked only after complete success, so a folder that failed part way can still be offered by
    // record_success. The mark covers everything beneath it through was_deleted.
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

QStringList FolderCleanup::succeeded_beneath(const QString& folder) const
{
    QStringList sources;
    for (const QString& source : succeeded_)
        if (is_beneath(source, folder))
            sources << source;
    return sources;
}

bool delete_folder_tree(const QString& folder, QString* error)
{
    // No expected id is given and the filter accepts every entry, so nothing is compared with a
    // run's records; the caller must already have decided that the whole tree may go.
    const TreeResult result = delete_tree(folder, std::nullopt, [](const TreeEntry&) { return true; });
    if (!result.ok() && error)
        *error = result.status == TreeStatus::IsLink ? QStringLiteral("%1 is a link").arg(folder) : result.detail;
    return result.ok();
}

}  // namespace korva
