#include "media/work_folder.h"

#include "media/made_records.h"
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

}  // namespace

// A folder of ours whose owner is gone: a real folder, recorded as made by
// this program together with its marker, whose marker nobody holds. A folder
// of the name without such a record (a user's, or another machine's) stays.
void remove_work_folder_leftover(const QString& folder, const std::function<void(const QString&)>& debug)
{
    const auto stamp = entry_stamp(folder);
    const auto birth = entry_birth(folder);
    if (!stamp || stamp->is_link || !stamp->is_dir || !birth || birth->id != stamp->id)
        return;
    MadeEntry made{MadeEntry::Kind::WorkFolder, folder, *birth, {}};
    // Held while the folder goes, as its owner would.
    const OwnedFile marker =
        OwnedFile::take_leftover(QDir(folder).filePath(WorkFolder::MARKER), [&made](const BirthId& seen) {
            made.marker = seen;
            return was_made_here(made);
        });
    if (!marker.valid())
        return;  // alive, or not ours
    if (!delete_tree(folder, stamp->id, [](const TreeEntry&) { return true; }).ok())
        return;  // the record stays: while the marker is there, a later run tries again
    forget_made(made);
    if (debug)
        debug(QStringLiteral("🧹 Removed leftover %1").arg(folder));
}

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
    const QDir dir(QDir::cleanPath(QDir(parent).absolutePath()));
    drop_stale_made_records();
    const QStringList present = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : present)
        if (numbered_name(entry, name))
            remove_work_folder_leftover(dir.filePath(entry), debug);

    for (int n = 1; n <= 100; ++n) {
        const QString path = dir.filePath(n == 1 ? name : QStringLiteral("%1_%2").arg(name).arg(n));
        if (entry_stamp(path) ||
            !dir.mkdir(QFileInfo(path).fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            continue;  // taken: a live job's folder, or a user's
        const auto stamp = entry_stamp(path);
        const auto birth = entry_birth(path);
        QString why;
        OwnedFile marker = OwnedFile::create(QDir(path).filePath(MARKER), &why);
        if (!stamp || !birth || !marker.valid()) {
            dir.rmdir(QFileInfo(path).fileName());
            if (error)
                *error = QStringLiteral("could not prepare %1: %2").arg(path, why);
            return nullptr;
        }
        std::unique_ptr<WorkFolder> work(new WorkFolder(path, stamp->id, std::move(marker)));
        const MadeEntry made{MadeEntry::Kind::WorkFolder, path, *birth, work->marker_.birth()};
        why = QStringLiteral("its marker cannot be looked at");
        if (made.marker && record_made(made, &why))
            work->made_ = made;
        else if (debug)
            debug(QStringLiteral("Could not note %1 as made by this program (%2); should this run be killed, it stays")
                      .arg(path, why));
        return work;
    }
    if (error)
        *error = QStringLiteral("could not create a work folder %1 in %2").arg(name, parent);
    return nullptr;
}

WorkFolder::~WorkFolder()
{
    // Emptied while the marker is still held, so nobody takes it for a leftover.
    // Should that fail, the record stays for a later run to finish the job.
    if (delete_tree(path_, id_, [](const TreeEntry&) { return true; }).ok() && made_)
        forget_made(*made_);
}

}  // namespace korva
