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

void OwnedFile::remove()
{
    if (!handle_)
        return;
    // Our handle shares no deletion: let go first. A link is never made by
    // CREATE_NEW, and DeleteFileW removes a link itself, not its target.
    release();
    DeleteFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path_).utf16()));
}

bool remove_if_unlocked(const QString& path)
{
    const DWORD attributes =
        GetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    // Fails with a sharing violation while the owner holds its handle.
    return DeleteFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16())) != 0;
}

}  // namespace korva
