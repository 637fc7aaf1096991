#include "media/work_folder.h"

#include "media/safe_tree.h"

#include <QDir>
#include <QFileInfo>

namespace korva {

const QString WorkFolder::MARKER = QStringLiteral(".korva-work");

namespace {

bool numbered_name(const QString& entry, const QString& name)
{
    if (entry == name)
        return true;
    if (!entry.startsWith(name + QLatin1Char('_')) || entry.size() == name.size() + 1)
        return false;
    for (int i = name.size() + 1; i < entry.size(); ++i)
        if (!entry.at(i).isDigit())
            return false;
    return true;
}

// A folder of ours whose owner is gone: a real folder whose marker nobody holds.
void remove_leftover(const QString& folder, const std::function<void(const QString&)>& debug)
{
    const auto stamp = entry_stamp(folder);
    const QString marker = QDir(folder).filePath(WorkFolder::MARKER);
    const auto marker_stamp = entry_stamp(marker);
    if (!stamp || stamp->is_link || !stamp->is_dir || !marker_stamp || marker_stamp->is_link || marker_stamp->is_dir)
        return;
    if (!remove_if_unlocked(marker))
        return;  // alive
    if (delete_tree(folder, stamp->id, [](const TreeEntry&) { return true; }).ok() && debug)
        debug(QStringLiteral("🧹 Removed leftover %1").arg(folder));
}

}  // namespace

QString system_temp_folder()
{
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    const QString named = qEnvironmentVariable("TMPDIR");
    if (!named.isEmpty() && QDir::isAbsolutePath(named) && QFileInfo(named).isDir())
        return QDir::cleanPath(named);
    return QStringLiteral("/tmp");
#endif
}

std::unique_ptr<WorkFolder> WorkFolder::create(const QString& parent, const QString& name,
                                               const std::function<void(const QString&)>& debug, QString* error)
{
    const QDir dir(parent);
    const QStringList present = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : present)
        if (numbered_name(entry, name))
            remove_leftover(dir.filePath(entry), debug);

    for (int n = 1; n <= 100; ++n) {
        const QString path = dir.filePath(n == 1 ? name : QStringLiteral("%1_%2").arg(name).arg(n));
        if (entry_stamp(path) ||
            !dir.mkdir(QFileInfo(path).fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            continue;  // taken: a live job's folder, or a user's
        const auto stamp = entry_stamp(path);
        QString why;
        OwnedFile marker = OwnedFile::create(QDir(path).filePath(MARKER), &why);
        if (!stamp || !marker.valid()) {
            dir.rmdir(QFileInfo(path).fileName());
            if (error)
                *error = QStringLiteral("could not prepare %1: %2").arg(path, why);
            return nullptr;
        }
        return std::unique_ptr<WorkFolder>(new WorkFolder(path, stamp->id, std::move(marker)));
    }
    if (error)
        *error = QStringLiteral("could not create a work folder %1 in %2").arg(name, parent);
    return nullptr;
}

WorkFolder::~WorkFolder()
{
    // Emptied while the marker is still held, so nobody takes it for a leftover.
    delete_tree(path_, id_, [](const TreeEntry&) { return true; });
}

}  // namespace korva
