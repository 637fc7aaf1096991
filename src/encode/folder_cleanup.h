#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace korva {

// Decides which source folders the folder run may delete. A folder goes only
// when every found video beneath it was encoded and its output verified, and
// no output of this run lies beneath it. Folders left in place are looked at
// again each time a video beneath them succeeds.
class FolderCleanup {
public:
    // `found`: absolute paths of every video the run will handle.
    explicit FolderCleanup(const QStringList& found);

    void record_output(const QString& output);
    // Marks a verified success and returns the folders that may now be deleted
    // (shallowest first; a folder beneath one of them is not listed again).
    QStringList record_success(const QString& source);
    void mark_deleted(const QString& folder);

private:
    bool may_delete(const QString& folder) const;
    static bool is_beneath(const QString& path, const QString& folder);

    QStringList found_;
    QSet<QString> succeeded_;
    QStringList outputs_;
    QStringList candidates_;  // folders that directly hold found videos
    QSet<QString> deleted_;
};

// Deletes `folder` and everything beneath it, deepest first, without following
// links; stops at the first failure and says why.
bool delete_folder_tree(const QString& folder, QString* error);

}  // namespace korva
