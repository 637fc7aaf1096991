// Windows: whether a file is open for writing is asked with an open that does
// not share writing. The system refuses it (a sharing violation) while any
// process has the file open for writing, and while it is held nobody can open
// the file for writing. A program that opened the file without sharing reading
// is taken for a writer too: writers are the ones that do so.
#include "media/writer_check.h"

#include "media/handle_stamp_win.h"
#include "media/writer_hold_win.h"

#include <QDir>

#include <windows.h>

namespace korva {

namespace {

const wchar_t* wide(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

QString system_error(DWORD code)
{
    return QStringLiteral("system error %1").arg(code);
}

// The entry itself, never what a reparse point leads to; folders open too.
constexpr DWORD OPEN_FLAGS = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// Reading (which takes part in the sharing check, unlike attributes alone)
// while sharing reading and deletion but not writing.
WriterState probe_writers(const QString& native, QString* reason)
{
    const HANDLE handle = CreateFileW(wide(native), FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, OPEN_FLAGS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return WriterState::None;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION)
        return WriterState::Writing;
    if (reason)
        *reason = system_error(code);
    return WriterState::Unknown;
}

}  // namespace

DeleteHandle::DeleteHandle(const QString& path, WriterCheck writers)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD share = writers == WriterCheck::On ? FILE_SHARE_READ | FILE_SHARE_DELETE
                                                   : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    handle_ = CreateFileW(wide(native), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                          OPEN_FLAGS, nullptr);
    if (valid())
        return;
    error_ = GetLastError();
    reason_ = system_error(error_);
    if (error_ != ERROR_SHARING_VIOLATION)
        return;
    // Refused for a writer, or for a reader that does not let the file be
    // deleted (the DELETE access asks every other open to share deletion):
    // an open for reading alone tells them apart.
    if (writers == WriterCheck::On && probe_writers(native, nullptr) == WriterState::Writing)
        writing_ = true;
    else
        reason_ = QStringLiteral("it is in use by another program");
}

DeleteHandle::~DeleteHandle()
{
    if (valid())
        CloseHandle(handle_);
}

std::optional<FileStamp> DeleteHandle::stamp() const
{
    return valid() ? stamp_from_handle(handle_) : std::nullopt;
}

bool DeleteHandle::remove(QString* error)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (valid() && SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof disposition))
        return true;
    if (error)
        *error = system_error(GetLastError());
    return false;
}

WriterState writer_state(const QString& path, QString* reason)
{
    const auto stamp = entry_stamp(path);
    if (!stamp) {
        if (reason)
            *reason = system_error(GetLastError());
        return WriterState::Unknown;
    }
    if (stamp->is_dir || stamp->is_link)
        return WriterState::None;  // only a file has writers of its own
    return probe_writers(QDir::toNativeSeparators(path), reason);
}

WriterState writer_state_fallback(const QString& path, QString* reason)
{
    return writer_state(path, reason);  // there is no lease to stand in for
}

}  // namespace korva
