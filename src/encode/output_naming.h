#pragma once

#include "media/file_lock.h"
#include "media/made_records.h"

#include <QString>

#include <functional>
#include <memory>

namespace korva {

struct JobSettings;

// Where an encode of `source` goes: the destination when given, else the
// source's folder (with the folder suffix appended to its last component when asked).
QString output_folder_for(const JobSettings& settings, const QString& source, const QString& destination);

// Absolute output path inside `folder`: base name, optional file suffix, output format.
QString output_path_for(const JobSettings& settings, const QString& source, const QString& folder);

// A free name beside `output` that ffmpeg writes to until the encode has
// succeeded; same extension so the container is chosen the same way. A base
// name too long for the file system is cut and given a short hash.
QString partial_path_for(const QString& output);

// The unfinished output of one encode: a file we make beside the output, note
// in the program's records as ours and hold locked while we write it, so a
// later run can tell a leftover of ours from a live file or a user's. It is
// removed unless it is published.
class PartialOutput {
public:
    // Removes leftovers of earlier runs for the same output (each one is told
    // to `debug`), then makes a fresh partial file. Empty on failure, with
    // `error`; a record that cannot be kept is only told to `debug`.
    static std::unique_ptr<PartialOutput> create(const QString& output,
                                                 const std::function<void(const QString&)>& debug, QString* error);
    ~PartialOutput();
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    const QString& path() const { return file_.path(); }
    // Moves the finished file to the output's name, never replacing anything there.
    bool publish(QString* error);

private:
    PartialOutput(QString output, OwnedFile file) : output_(std::move(output)), file_(std::move(file)) {}
    void note_made(const QString& path, const std::function<void(const QString&)>& debug);
    QString output_;
    OwnedFile file_;
    std::optional<MadeEntry> made_;  // the record kept of the file, when it could be kept
    bool published_ = false;
};

}  // namespace korva
