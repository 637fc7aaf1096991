// Windows: volume serial and file index, as FileStamp has them, and the
// creation time. NTFS puts a sequence number in the index's high bits, so a
// reused file record gets another index; the creation time (which a new file
// may inherit from a deleted one of the same name shortly before) is checked
// as well but never trusted alone.
#include "media/birth_id.h"

#include <QDir>

#include <windows.h>

namespace korva {

std::optional<BirthId> handle_birth(void* handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(static_cast<HANDLE>(handle), &info))
        return std::nullopt;
    BirthId birth;
    birth.id = {info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    const quint64 ticks = (quint64(info.ftCreationTime.dwHighDateTime) << 32) | info.ftCreationTime.dwLowDateTime;
    birth.born = static_cast<qint64>(ticks);
    return birth;
}

std::optional<BirthId> entry_birth(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Folders open with backup semantics; a reparse point is described, not followed.
    const HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<BirthId> birth = handle_birth(handle);
    CloseHandle(handle);
    return birth;
}

}  // namespace korva
