/*
 * Puts files and folder trees in place through Win32 calls and refuses to pass through a link on
 * the way. To move a tree, move_tree_into looks for links from the root down to the target, runs
 * merge once without changes to find conflicts, creates the target folder and runs merge again to
 * move the files. A new file goes through create, write and finish in that order. While open_ is
 * set the object owns both the handle and the file on disk, and the destructor closes the one and
 * deletes the other.
 */
#include "upscale/install_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <windows.h>

#include <algorithm>

namespace korva {

namespace {

std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString failure(const QString& path, DWORD code)
{
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
        return write_error_text(static_cast<int>(code));
    // Both values go into one arg() call, so a "%2" inside the path is not taken for a
    // placeholder.
    return QStringLiteral("could not write %1: %2")
        .arg(QDir::toNativeSeparators(path), qt_error_string(static_cast<int>(code)));
}

// Checks (apply off) or moves (apply on) the entries of `from` into `to`.
bool merge(const QString& from, const QString& to, bool apply, QString* error)
{
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (is_link(target)) {
            *error = link_refused_text(target);
            return false;
        }
        const QFileInfo there(target);
        if (entry.isDir()) {
            if (there.exists() && !there.isDir()) {
                *error = QStringLiteral("could not create folder %1: a file of that name is in the way")
                             .arg(QDir::toNativeSeparators(target));
                return false;
            }
            if (apply && !there.exists() && !::CreateDirectoryW(native(target).c_str(), nullptr)) {
                *error = failure(target, ::GetLastError());
                return false;
            }
            // In the checking pass the target folder may not exist yet; the lookups below it then
            // find nothing and pass.
            if (!merge(entry.filePath(), target, apply, error))
                return false;
            continue;
        }
        if (there.isDir()) {
            *error = QStringLiteral("could not write %1: a folder of that name is in the way")
                         .arg(QDir::toNativeSeparators(target));
            return false;
        }
        if (apply && !replace_file(entry.filePath(), target, error))
            return false;
    }
    return true;
}

}  // namespace

QString write_error_text(int system_error)
{
    if (system_error == ERROR_DISK_FULL || system_error == ERROR_HANDLE_DISK_FULL)
        return QStringLiteral("not enough disk space");
    return qt_error_string(system_error);
}

bool is_link(const QString& path)
{
    // The attributes are those of the link itself, not of what it points to, and a junction
    // carries the same flag as a symbolic link. A missing path answers false.
    const DWORD attributes = ::GetFileAttributesW(native(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

NewFile::~NewFile()
{
    discard();
}

bool NewFile::create(const QString& path, QString* error)
{
    discard();
    // CREATE_NEW fails on any existing name, a link included.
    HANDLE h = ::CreateFileW(native(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = failure(path, ::GetLastError());
        return false;
    }
    path_ = path;
    handle_ = reinterpret_cast<qintptr>(h);
    open_ = true;
    return true;
}

bool NewFile::write(const char* data, qint64 size, QString* error)
{
    while (size > 0) {
        // WriteFile counts in 32 bits, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes writes of 1, 1 and 0.5 GiB.
        const DWORD piece = static_cast<DWORD>(std::min<qint64>(size, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), data, piece, &written, nullptr) || written == 0) {
            *error = failure(path_, ::GetLastError());
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool NewFile::finish(QString* error)
{
    if (!open_)
        return false;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    const bool flushed = ::FlushFileBuffers(h);
    // Read before CloseHandle, which may overwrite the thread's last error.
    const DWORD code = ::GetLastError();
    ::CloseHandle(h);
    handle_ = -1;
    open_ = false;
    if (!flushed) {
        *error = failure(path_, code);
        ::DeleteFileW(native(path_).c_str());
        return false;
    }
    path_.clear();
    return true;
}

void NewFile::discard()
{
    if (!open_)
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    ::DeleteFileW(native(path_).c_str());
    handle_ = -1;
    open_ = false;
    path_.clear();
}

bool replace_file(const QString& from, const QString& to, QString* error)
{
    // Without the flag that allows copying, the move works only within one volume, so `from` must
    // lie on the same volume as `to`.
    if (::MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    *error = failure(to, ::GetLastError());
    return false;
}

bool move_tree_into(const QString& staged, const QString& root, const QString& target, QString* error)
{
    if (is_link(root)) {
        *error = link_refused_text(root);
        return false;
    }
    // For root C:/app and target C:/app/engines/x the steps are "engines" and "x", so
    // C:/app/engines and C:/app/engines/x are both looked at.
    const QStringList steps = QDir(root).relativeFilePath(target).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = root;
    for (const QString& step : steps) {
        path += QLatin1Char('/') + step;
        if (is_link(path)) {
            *error = link_refused_text(path);
            return false;
        }
    }
    // A conflict deep in the tree is found here, before the first file moves. A target that is not
    // there yet has nothing to conflict with.
    if (QFileInfo(target).isDir() && !merge(staged, target, false, error))
        return false;
    if (!make_folder_below(root, target, error))
        return false;
    return merge(staged, target, true, error);
}

ModeChange add_execute_permission(const QString&, QString* error)
{
    // Windows runs any program file; there is no permission to add.
    *error = QStringLiteral("not needed on this system");
    return ModeChange::Failed;
}

}  // namespace korva
