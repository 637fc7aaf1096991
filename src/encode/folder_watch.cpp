/*
 * Keeps a set of candidate videos and releases those that have come to rest. Notifications only
 * note which folder changed; the looking happens inside `take_settled`, which the caller has to
 * call again and again with a clock that moves on. Each call first refreshes the candidates, by a
 * whole look when one is due or else in the noted folders alone, then tests every candidate
 * against its present stamp. The ledger is read here and never written.
 */
#include "encode/folder_watch.h"

#include "core/app_context.h"
#include "encode/batch_run.h"
#include "media/writer_check.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace korva {

namespace {

// The added slash keeps siblings apart: with folder "/v/out", "/v/out/a.mp4" lies beneath it and
// "/v/output/a.mp4" does not. An empty folder holds nothing.
bool beneath(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

}  // namespace

FolderWatch::FolderWatch(const AppContext& ctx, QString source, QString dest, const WatchLedger& ledger, bool poll)
    : ctx_(ctx), source_(QDir::cleanPath(QFileInfo(source).absoluteFilePath())),
      dest_(QDir::cleanPath(QFileInfo(dest).absoluteFilePath())), ledger_(ledger), poll_(poll)
{
    if (!poll_) {
        connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
                [this](const QString& folder) { changed_folders_.insert(folder); });
        watch_folders(source_);
    }
}

// Watches `root` and every folder beneath it not watched yet (links are not
// followed). Folders past the system's limit of watches are left to the looks.
void FolderWatch::watch_folders(const QString& root)
{
    QStringList folders{root};
    // The list grows while it is walked, so the loop goes by index and reads the size anew each
    // time; an iterator would not survive the appends.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QDir dir(folders[i]);
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
            folders << dir.filePath(name);
    }
    const QStringList listed = watcher_.directories();
    const QSet<QString> watched(listed.cbegin(), listed.cend());
    QStringList fresh;
    for (const QString& f : folders)
        if (!watched.contains(f))
            fresh << f;
    // Folders that could not be added stay absent from `directories()`, so the next call for the
    // same root offers them again.
    if (!fresh.isEmpty())
        watcher_.addPaths(fresh);
}

void FolderWatch::look(const QString& folder)
{
    const int max_retries = ctx_.settings.max_retries.get();
    for (const QString& video : folder_run_files(ctx_, folder)) {
        const QString path = QDir::cleanPath(video);
        if (beneath(path, dest_) || ledger_.is_output(path) ||
            QFileInfo(path).fileName().contains(QLatin1String(".korva-partial")))
            continue;
        const std::optional<FileStamp> stamp = entry_stamp(path);
        if (stamp && !stamp->is_link && ledger_.wanted(path, *stamp, max_retries))
            candidates_.insert(path);
    }
}

QStringList FolderWatch::take_settled(qint64 now_ms, QHash<QString, FileStamp>* stamps)
{
    const qint64 settle_ms = static_cast<qint64>(ctx_.settings.watch_settle_seconds.get()) * 1000;
    const qint64 rescan_ms = static_cast<qint64>(ctx_.settings.watch_rescan_seconds.get()) * 1000;
    // The first call looks at once, since `last_look_ms_` starts at -1. With a rescan of 60 s and
    // a look at 100000, the next is due at 160000.
    if (last_look_ms_ < 0 || now_ms - last_look_ms_ >= rescan_ms) {
        changed_folders_.clear();
        look(source_);
        last_look_ms_ = now_ms;
        if (!poll_)
            watch_folders(source_);  // folders made meanwhile, or past the watch limit before
    } else if (!changed_folders_.isEmpty()) {
        const QSet<QString> folders = std::exchange(changed_folders_, {});
        for (const QString& folder : folders) {
            // A folder that was removed can be among the changed ones; its candidates are dropped
            // in the loop below.
            if (!QFileInfo(folder).isDir())
                continue;
            look(folder);
            watch_folders(folder);  // a new folder beneath is watched at once
        }
    }

    QStringList ready;
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        const std::optional<FileStamp> stamp = entry_stamp(*it);
        // Gone, a link by now, or known since as an output of ours: not a source.
        if (!stamp || stamp->is_link || ledger_.is_output(*it)) {
            settle_.forget(*it);
            it = candidates_.erase(it);
            continue;
        }
        // Writers are asked about only once the file has settled. An answer other than `None`
        // keeps the candidate for the next call.
        if (settle_.settled(*it, *stamp, now_ms, settle_ms) && writer_state(*it) == WriterState::None) {
            ready << *it;
            stamps->insert(*it, *stamp);
            settle_.forget(*it);
            it = candidates_.erase(it);
            continue;
        }
        ++it;
    }
    // The candidates come from a hash set, whose order is arbitrary.
    ready.sort();
    return ready;
}

}  // namespace korva
