#include "media/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace korva {

namespace {

bool sync_to_disk(int handle)
{
#ifdef _WIN32
    return _commit(handle) == 0;
#else
    return ::fsync(handle) == 0;
#endif
}

std::filesystem::path native(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}
}  // namespace

bool save_file(const QString& path, const QByteArray& bytes, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return fail(QStringLiteral("%1 is a link or not a file").arg(path));

    // Created anew (never opened through a link), beside the target so the
    // last step is a rename within one file system.
    QTemporaryFile temp(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(temp.errorString());
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        return fail(temp.errorString());
    // On the disk before it takes the name: a power cut then leaves the old
    // file or the new one, never an empty one.
    if (!sync_to_disk(temp.handle()))
        return fail(QStringLiteral("could not write %1 to the disk").arg(temp.fileName()));
    const QFileDevice::Permissions kept = info.exists() ? info.permissions()
                                                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    temp.setPermissions(kept);
    temp.close();

    // rename() replaces the name itself: whatever answers to `path` by now,
    // a link included, is replaced and never followed.
    std::error_code code;
    std::filesystem::rename(native(temp.fileName()), native(info.absoluteFilePath()), code);
    if (code)
        return fail(QString::fromStdString(code.message()));
    temp.setAutoRemove(false);  // it is the file now
    return true;
}

}  // namespace korva
