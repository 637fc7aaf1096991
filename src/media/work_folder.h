#pragma once

#include "media/file_identity.h"
#include "media/file_lock.h"
#include "media/made_records.h"

#include <QString>

#include <functional>
#include <memory>

namespace korva {

// The system's folder for temporary files: TMPDIR when it names an absolute
// folder, else the system's default; never the current folder (an empty or
// relative TMPDIR would make it that).
QString system_temp_folder();

// Removes the work folder at `folder` when a record proves we made it and its
// marker is unlocked (its job is gone), telling `debug`; anything else stays.
void remove_work_folder_leftover(const QString& folder, const std::function<void(const QString&)>& debug);

// A private folder for the intermediate files of one job. It carries a marker
// file that stays locked while the job runs, and the program keeps a record of
// the folder and its marker (see made_records.h). A later job of the same name
// removes leftovers that are recorded so and whose marker is unlocked (their
// owner is gone), and never touches any other folder of the name, marker or
// not. Removed with everything in it when the job ends.
class WorkFolder {
public:
    static const QString MARKER;

    // Removes leftovers named `name` or `name_{n}` in `parent` (telling `debug`
    // of each), then makes a fresh one. Empty on failure, with `error`.
    static std::unique_ptr<WorkFolder> create(const QString& parent, const QString& name,
                                              const std::function<void(const QString&)>& debug, QString* error);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const QString& path() const { return path_; }

private:
    WorkFolder(QString path, FileId id, OwnedFile marker) : path_(std::move(path)), id_(id), marker_(std::move(marker))
    {
    }
    QString path_;
    FileId id_;
    OwnedFile marker_;
    std::optional<MadeEntry> made_;  // the record kept of it, when it could be kept
};

}  // namespace korva
