#include "media/file_identity.h"

#include <windows.h>

namespace korva {

namespace {

std::optional<FileStamp> stamp_of(const QString& path, bool follow)
{
    if (path.isEmpty())
        return std::nullopt;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // lets folders be opened too
    if (!follow)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    const HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!ok)
        return std::nullopt;
    FileStamp stamp;
    stamp.id = {info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    stamp.size = static_cast<qint64>((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    const quint64 ticks = (quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    stamp.modified_ns = static_cast<qint64>(ticks * 100);
    stamp.is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    stamp.is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return stamp;
}

}  // namespace

std::optional<FileStamp> entry_stamp(const QString& path)
{
    return stamp_of(path, false);
}

std::optional<FileStamp> target_stamp(const QString& path)
{
    return stamp_of(path, true);
}

}  // namespace korva
