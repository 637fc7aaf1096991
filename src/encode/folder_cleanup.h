#pragma once

#include "media/file_identity.h"
#include "media/safe_tree.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace korva {

// Decides what the folder run may delete, on file identity rather than path
// text. A source may go only while it is still the file that was encoded and
// verified; a folder only when everything beneath it is such a source, a
// companion of one, a folder-level companion or a subtitle file the run used.
// Outputs of the run, and the folders they went to, are never deleted.
class FolderCleanup {
public:
    // `found`: absolute paths of every video the run will handle, as walked.
    explicit FolderCleanup(const QStringList& found);

    // The source as it is right before its encode.
    void record_source(const QString& source);
    void record_output(const QString& output);
    void record_subtitle(const QString& path);
    // A folder that receives outputs.
    void protect_folder(const QString& folder);

    // Marks a verified success and returns the folders above the source whose
    // found videos are now all done (shallowest first; a folder kept for what
    // else it holds leaves the ones beneath it to be tried on their own).
    QStringList record_success(const QString& source);

    // Deletes the source only while it is still the file that was encoded.
    bool delete_source(const QString& source, QString* error) const;

    // What beneath `folder` nothing accounts for.
    struct Inventory {
        TreeResult scan;  // why the folder could not be looked at
        int foreign = 0;  // entries that keep it
        QString example;  // one of them, relative to the folder
    };
    Inventory inventory(const QString& folder) const;
    // Deletes `folder`, checking every entry again as it goes.
    TreeResult delete_folder(const QString& folder);
    bool was_deleted(const QString& folder) const;

    // Whether `name`, in the folder of a source with base name `stem`, belongs to that source.
    static bool is_companion_name(const QString& name, const QString& stem);
    static bool is_folder_companion(const QString& name);

private:
    struct Source {
        FileStamp stamp;
        FileId folder;
        QString stem;
    };
    bool accounts_for(const TreeEntry& entry) const;
    std::optional<FileId> folder_id(const QString& folder) const;

    QStringList found_;
    QStringList candidates_;  // folders that directly hold found videos
    QHash<QString, Source> recorded_;
    QSet<QString> succeeded_;
    QHash<FileId, Source> verified_;
    QSet<FileId> outputs_;
    QSet<FileId> protected_folders_;
    QSet<FileId> subtitles_;
    QHash<QString, FileId> folder_ids_;
    QSet<QString> deleted_;
};

// Deletes `folder` and everything beneath it through handles that never follow
// a link; stops at the first failure and says why.
bool delete_folder_tree(const QString& folder, QString* error);

}  // namespace korva
