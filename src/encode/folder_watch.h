#pragma once

#include "encode/watch_ledger.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace korva {

class AppContext;

// What a watch of one folder tree sees: the videos beneath it that its ledger
// wants, found by change notifications (unless polling) and by whole looks
// every `watch_rescan_seconds`, handed out once each has settled (unchanged
// for `watch_settle_seconds`) and nobody writes it. The destination, when it
// lies inside the tree, the program's own outputs and its partial files are
// never handed out. Lives on a thread with an event loop for its notifications.
class FolderWatch : public QObject {
public:
    FolderWatch(const AppContext& ctx, QString source, QString dest, const WatchLedger& ledger, bool poll);

    // Looks as due at `now_ms` and answers the files that have settled (each
    // once, with how it stood when taken), sorted.
    QStringList take_settled(qint64 now_ms, QHash<QString, FileStamp>* stamps);
    // Whether some wanted file is still settling (or being written).
    bool settling() const { return !candidates_.isEmpty(); }

private:
    void look(const QString& folder);
    void watch_folders(const QString& root);

    const AppContext& ctx_;
    const QString source_;
    const QString dest_;
    const WatchLedger& ledger_;
    const bool poll_;
    QFileSystemWatcher watcher_;
    QSet<QString> changed_folders_;
    SettleTracker settle_;
    QSet<QString> candidates_;
    qint64 last_look_ms_ = -1;
};

}  // namespace korva
