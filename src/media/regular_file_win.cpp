/*
 * Names the kind of entry at a path and opens regular files only, on Windows. irregular_kind reads
 * the attributes by name; open_regular_file judges the opened handle instead, so the type checked
 * belongs to the very thing that is read later. Ownership moves from the handle to a C runtime
 * descriptor and then to the caller's QFile, and a failure on the way closes whichever is held at
 * that point.
 */
#include "media/regular_file.h"

#include <QDir>

#include <cstdint>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace korva {

namespace {

std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

RegularOpen refused(const QString& path, const QString& why, QString* error)
{
    *error = QStringLiteral("%1 is %2, not a regular file").arg(path, why);
    return RegularOpen::Refused;
}

}  // namespace

QString irregular_kind(const QString& path)
{
    if (path.isEmpty())
        return {};
    const DWORD attributes = GetFileAttributesW(native(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    // Tested before the folder bit, since a junction carries both: 0x410 is 0x400 (reparse point)
    // plus 0x10 (folder) and yields "a link".
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return QStringLiteral("a link");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return QStringLiteral("a folder");
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return QStringLiteral("a device");
    return {};
}

RegularOpen open_regular_file(const QString& path, QFile& file, QString* error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("an empty name is no file");
        return RegularOpen::Missing;
    }
    // An open never waits here: a busy pipe answers ERROR_PIPE_BUSY at once.
    // Folders open too (backup semantics), so that they are named as such.
    const HANDLE handle =
        CreateFileW(native(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once, before another system call can overwrite it.
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            *error = QStringLiteral("%1 does not exist").arg(path);
            return RegularOpen::Missing;
        }
        *error = QStringLiteral("%1: system error %2").arg(path).arg(code);
        return RegularOpen::Refused;
    }
    // Folders count as disk files here as well, so they pass this test and are caught by their
    // attributes below.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return refused(path, QStringLiteral("a device or a pipe"), error);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        return refused(path, QStringLiteral("a folder"), error);
    }
    // On success the descriptor owns the handle, so from then on only the descriptor is closed.
    // _O_BINARY keeps the C runtime from translating line ends.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        *error = QStringLiteral("%1: cannot be opened").arg(path);
        return RegularOpen::Refused;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        _close(fd);  // closes the handle too
        return RegularOpen::Refused;
    }
    return RegularOpen::Opened;
}

}  // namespace korva
