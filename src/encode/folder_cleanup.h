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
// verified and nobody writes to it; a folder only when everything beneath it
// is such a source, a companion of one, a folder-level companion or a subtitle
// file that a verified output proves it used. Outputs of the run, and the
// folders they went to, are never deleted.
class FolderCleanup {
public:
    // `found`: absolute paths of every video the run will handle, as walked.
    explicit FolderCleanup(const QStringList& found);

    // The source as it is before it is probed for its encode.
    void record_source(const QString& source);
    void record_output(const QString& output);
    // A subtitle file that a verified output holds (embedded or burned in).
    void subtitle_proven(const QString& path);
    // A subtitle file the run meant to use but whose use nothing proves: it
    // keeps its folder, whatever its name.
    void subtitle_unproven(const QString& path);
    // A folder that receives outputs.
    void protect_folder(const QString& folder);

    // Marks a verified success and returns the folders above the source whose
    // found videos are now all done (shallowest first; a folder kept for what
    // else it holds leaves the ones beneath it to be tried on their own).
    QStringList record_success(const QString& source);

    // Deletes the source (or moves it to the trash) only while it is still the
    // file that was encoded and nobody holds it open for writing.
    bool delete_source(const QString& source, bool to_trash, QString* error) const;

    // What beneath `folder` keeps it, one example of each reason (relative to the folder).
    struct Inventory {
        TreeResult scan;   // why the folder could not be looked at
        int foreign = 0;   // files the run did not encode and that belong to none of its sources
        QString example;   // one of them
        QString output;    // an output of the run, or a folder that receives them
        QString subtitle;  // a subtitle the run meant to use that no output proves used
        QString changed;   // a source that changed after its encode
        QString writing;   // a file some process holds open for writing
        bool keeps() const
        {
            return foreign > 0 || !output.isEmpty() || !subtitle.isEmpty() || !changed.isEmpty() || !writing.isEmpty();
        }
    };
    Inventory inventory(const QString& folder) const;
    // Deletes `folder` (or moves it to the trash), checking every entry again as it goes.
    TreeResult delete_folder(const QString& folder, bool to_trash);
    bool was_deleted(const QString& folder) const;
    // The verified sources beneath `folder`.
    QStringList succeeded_beneath(const QString& folder) const;

private:
    struct Source {
        FileStamp stamp;
        FileId folder;
        QString stem;
    };
    enum class Account { Ours, Foreign, Output, Subtitle, Changed };
    Account account(const TreeEntry& entry) const;
    std::optional<FileId> folder_id(const QString& folder) const;

    QStringList found_;
    QStringList candidates_;  // folders that directly hold found videos
    QHash<QString, Source> recorded_;
    QSet<QString> succeeded_;
    QHash<FileId, Source> verified_;
    QSet<FileId> outputs_;
    QSet<FileId> protected_folders_;
    QSet<FileId> subtitles_proven_;
    QSet<FileId> subtitles_unproven_;
    QHash<QString, FileId> folder_ids_;
    QSet<QString> deleted_;
};

// Deletes `folder` and everything beneath it through handles that never follow
// a link; stops at the first failure and says why.
bool delete_folder_tree(const QString& folder, QString* error);

}  // namespace korva
