// Windows: the lock is an open handle that shares reading and writing (ffmpeg
// writes the file too) but not deletion, so nobody can remove the file while
// we hold it; a leftover of a killed program is deletable again.
#include "media/file_lock.h"

#include <QDir>

#include <windows.h>

namespace korva {

OwnedFile::~OwnedFile()
{
    release();
}

OwnedFile::OwnedFile(OwnedFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_))
{
    other.handle_ = nullptr;
}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept
{
    if (this != &other) {
        release();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = nullptr;
    }
    return *this;
}

OwnedFile OwnedFile::create(const QString& path, QString* error)
{
    OwnedFile file;
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                      GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error)
            *error = QStringLiteral("system error %1").arg(GetLastError());
        return file;
    }
    file.handle_ = handle;
    file.path_ = path;
    return file;
}

bool OwnedFile::valid() const
{
    return handle_ != nullptr;
}

void OwnedFile::release()
{
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

std::optional<BirthId> OwnedFile::birth() const
{
    return handle_ ? handle_birth(handle_) : std::nullopt;
}

bool OwnedFile::remove()
{
    if (!handle_)
        return false;
    // A leftover we took over is held with the right to delete it: it goes
    // through the handle, whatever has been put at its name meanwhile.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(static_cast<HANDLE>(handle_), FileDispositionInfo, &disposition,
                                   sizeof disposition)) {
        release();
        return true;
    }
    // A file we made is held without that right (ffmpeg, which shares no
    // deletion, could not open it otherwise): let go first. A link is never
    // made by CREATE_NEW, and DeleteFileW removes a link itself, not its target.
    release();
    return DeleteFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path_).utf16())) != 0;
}

OwnedFile OwnedFile::take_leftover(const QString& path, const std::function<bool(const BirthId&)>& proven)
{
    OwnedFile file;
    // Proven before it is opened for deletion; the file opened must be the one proven.
    const std::optional<BirthId> seen = entry_birth(path);
    if (!seen || !proven(*seen))
        return file;
    // Asking for the right to delete fails with a sharing violation while the
    // owner holds its handle; ours shares no deletion either, so nobody else
    // takes the file while we hold it.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                      DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return file;
    file.handle_ = handle;
    file.path_ = path;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        handle_birth(handle) != seen)
        file.release();
    return file;
}

bool remove_if_unlocked(const QString& path, const std::function<bool(const BirthId&)>& proven)
{
    return OwnedFile::take_leftover(path, proven).remove();
}

}  // namespace korva
