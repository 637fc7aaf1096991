#pragma once

// Windows only: a file opened for its removal, with writers shut out. The one
// place for the rule; writer_state and the safe deletions all go through it.
#include "media/file_identity.h"
#include "media/safe_tree.h"

#include <QString>

#include <optional>

#include <windows.h>

namespace korva {

// Opens the entry at `path` itself (a reparse point as itself) for deletion.
// With `writers` On the open shares reading and deletion only: it fails while
// a process has the file open for writing, and while it is open no process can
// open the file for writing.
class DeleteHandle {
public:
    DeleteHandle(const QString& path, WriterCheck writers);
    ~DeleteHandle();
    DeleteHandle(const DeleteHandle&) = delete;
    DeleteHandle& operator=(const DeleteHandle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Why it could not be opened: a writer has it, it is not there, or what
    // `reason` says ("it is in use by another program", the system's error).
    bool being_written() const { return writing_; }
    bool missing() const { return error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND; }
    const QString& reason() const { return reason_; }

    // What the open entry is.
    std::optional<FileStamp> stamp() const;
    // Marks it for deletion through this handle; it goes when the handle is closed.
    bool remove(QString* error);

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool writing_ = false;
    DWORD error_ = ERROR_SUCCESS;
    QString reason_;
};

}  // namespace korva
