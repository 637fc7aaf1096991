#pragma once

#include <QString>

namespace korva {

// File work of the engine installer. None of it ever follows a link: a link it
// meets where it would write, move or change a file is reported, not used.

// The words for a failed write: "not enough disk space" for a full disk or an
// exhausted quota, else the system's own text.
QString write_error_text(int system_error);

// Why a link at `path` stops the work.
QString link_refused_text(const QString& path);

// True when `path` itself is a symbolic link (or, on Windows, any reparse point).
bool is_link(const QString& path);

// A file this program makes: never one that was there before, never reached
// through a link. Removed again unless finish() succeeded.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates `path`, which must not exist yet.
    bool create(const QString& path, QString* error);
    // Creates a file of a fresh name beginning with `prefix` (in the same folder).
    bool create_unique(const QString& prefix, QString* error);
    bool write(const char* data, qint64 size, QString* error);
    // Flushes and closes the file, which then stays.
    bool finish(QString* error);
    // Closes and removes the file.
    void discard();
    QString path() const { return path_; }

private:
    QString path_;
    qintptr handle_ = -1;
    bool open_ = false;
};

// Gives `from` the name `to`, replacing a file (or a link itself, never what it
// points at) of that name.
bool replace_file(const QString& from, const QString& to, QString* error);

// Creates every missing step of `folder` below `root`, which exists. A step
// that is a link, or something other than a folder, fails.
bool make_folder_below(const QString& root, const QString& folder, QString* error);

// Checks that the files and folders of `staged` can be moved into `target`
// (below `root`) without meeting a link or a folder where a file goes, then
// moves them there, replacing files of the same name and keeping the others.
// Folders between `root` and `target` are created when missing.
bool move_tree_into(const QString& staged, const QString& root, const QString& target, QString* error);

enum class ModeChange { Done, Missing, Link, Failed };

// Adds execute permission for owner, group and others to the file at `path`,
// working on the file itself: a link there is left alone (ModeChange::Link).
ModeChange add_execute_permission(const QString& path, QString* error);

}  // namespace korva
