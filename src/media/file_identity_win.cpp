/*
 * Turns a path or an open handle into a stamp of what stands there: identity, size, times and
 * kind. Both path functions go through stamp_of, which opens a handle, has stamp_from_handle read
 * it and closes it again; they differ only in whether a link is followed. A failed open or query
 * gives nothing, not a half-filled stamp.
 */
#include "media/file_identity.h"
#include "media/handle_stamp_win.h"

#include <windows.h>

namespace korva {

namespace {

// A Windows file time counts ticks of 100 ns from 1601, and that zero point is kept: 10000 ticks
// become 1000000 ns.
qint64 ticks_ns(quint64 ticks)
{
    return static_cast<qint64>(ticks * 100);
}

std::optional<FileStamp> stamp_of(const QString& path, bool follow)
{
    if (path.isEmpty())
        return std::nullopt;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // lets folders be opened too
    if (!follow)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // Asking for attributes alone and sharing everything keeps this from clashing with a program
    // that has the file open.
    const HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto stamp = stamp_from_handle(handle);
    CloseHandle(handle);
    return stamp;
}

}  // namespace

std::optional<FileStamp> stamp_from_handle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    // The change time (of the file's metadata or contents) is only in the basic information.
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    FileStamp stamp;
    // Each high half is widened before the shift, since shifting 32 bits by 32 is undefined: high
    // 1 and low 2 give 4294967298.
    stamp.id = {info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    stamp.size = static_cast<qint64>((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    stamp.modified_ns =
        ticks_ns((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
    stamp.changed_ns = ticks_ns(static_cast<quint64>(basic.ChangeTime.QuadPart));
    stamp.is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    stamp.is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return stamp;
}

std::optional<FileStamp> entry_stamp(const QString& path)
{
    return stamp_of(path, false);
}

std::optional<FileStamp> target_stamp(const QString& path)
{
    return stamp_of(path, true);
}

}  // namespace korva
