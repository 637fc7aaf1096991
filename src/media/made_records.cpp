#include "media/made_records.h"

#include "core/paths.h"
#include "core/system_name.h"
#include "media/save_file.h"
#include "media/work_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

namespace korva {

namespace {

constexpr qint64 RECORD_SIZE_LIMIT = 64 * 1024;

QString kind_name(MadeEntry::Kind kind)
{
    return kind == MadeEntry::Kind::WorkFolder ? QStringLiteral("work folder") : QStringLiteral("partial file");
}

QJsonObject birth_json(const BirthId& birth)
{
    QJsonObject json{{QStringLiteral("device"), QString::number(birth.id.device)},
                     {QStringLiteral("index"), QString::number(birth.id.index)}};
    if (birth.born)
        json.insert(QStringLiteral("born"), QString::number(*birth.born));
    return json;
}

std::optional<BirthId> birth_from_json(const QJsonObject& json)
{
    bool device_ok = false;
    bool index_ok = false;
    BirthId birth;
    birth.id.device = json.value(QStringLiteral("device")).toString().toULongLong(&device_ok);
    birth.id.index = json.value(QStringLiteral("index")).toString().toULongLong(&index_ok);
    if (!device_ok || !index_ok)
        return std::nullopt;
    if (json.contains(QStringLiteral("born"))) {
        bool ok = false;
        birth.born = json.value(QStringLiteral("born")).toString().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return birth;
}

QByteArray record_bytes(const MadeEntry& entry)
{
    QJsonObject json{{QStringLiteral("kind"), kind_name(entry.kind)},
                     {QStringLiteral("path"), entry.path},
                     {QStringLiteral("entry"), birth_json(entry.entry)}};
    if (entry.marker)
        json.insert(QStringLiteral("marker"), birth_json(*entry.marker));
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

std::optional<MadeEntry> entry_from_bytes(const QByteArray& bytes)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    MadeEntry entry;
    const QString kind = json.value(QStringLiteral("kind")).toString();
    if (kind == kind_name(MadeEntry::Kind::WorkFolder))
        entry.kind = MadeEntry::Kind::WorkFolder;
    else if (kind != kind_name(MadeEntry::Kind::PartialFile))
        return std::nullopt;
    entry.path = json.value(QStringLiteral("path")).toString();
    const std::optional<BirthId> birth = birth_from_json(json.value(QStringLiteral("entry")).toObject());
    if (entry.path.isEmpty() || !birth)
        return std::nullopt;
    entry.entry = *birth;
    if (json.contains(QStringLiteral("marker"))) {
        entry.marker = birth_from_json(json.value(QStringLiteral("marker")).toObject());
        if (!entry.marker)
            return std::nullopt;
    }
    return entry;
}

// `folder` when it is a real folder (made for the owner only when `make` asks).
bool real_folder(const QString& folder, bool make, QString* error)
{
    std::optional<FileStamp> stamp = entry_stamp(folder);
    if (!stamp && make) {
        const QFileInfo info(folder);
        QDir(info.path()).mkdir(info.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        stamp = entry_stamp(folder);
    }
    if (stamp && !stamp->is_link && stamp->is_dir)
        return true;
    if (error)
        *error = stamp ? QStringLiteral("%1 is a link or not a folder").arg(folder)
                       : QStringLiteral("could not create %1").arg(folder);
    return false;
}

// The store, when it and the folder above it are real folders (a link at
// either level is never followed); nothing otherwise.
std::optional<QDir> store(bool make, QString* error)
{
    const QString folder = made_records_folder();
    if (!real_folder(QFileInfo(folder).path(), make, error) || !real_folder(folder, make, error))
        return std::nullopt;
    return QDir(folder);
}

QString record_name(const FileId& id)
{
    return QStringLiteral("%1-%2.json").arg(id.device, 0, 16).arg(id.index, 0, 16);
}

// The record in `path` when it is a plain file of a sensible size that reads as one.
std::optional<MadeEntry> read_record(const QString& path)
{
    const std::optional<FileStamp> stamp = entry_stamp(path);
    if (!stamp || stamp->is_link || stamp->is_dir || stamp->size > RECORD_SIZE_LIMIT)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return entry_from_bytes(file.read(RECORD_SIZE_LIMIT));
}

// What stands at the recorded place now, seen the way the record was made.
bool still_there(const MadeEntry& recorded)
{
    if (entry_birth(recorded.path) != recorded.entry)
        return false;
    if (recorded.kind == MadeEntry::Kind::PartialFile)
        return true;
    return recorded.marker && entry_birth(QDir(recorded.path).filePath(WorkFolder::MARKER)) == recorded.marker;
}

}  // namespace

QString made_records_folder()
{
    // One folder per machine: a configuration folder shared by several (a
    // roaming profile, a home on a file server) must not have one machine
    // take another's records for its own, nor drop them as stale because
    // their paths lead elsewhere here.
    QString host = QSysInfo::machineHostName();
    for (QChar& c : host)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    if (host.isEmpty() || host.startsWith(QLatin1Char('.')))
        host.prepend(QStringLiteral("host"));
    return QDir(get_config_dir(current_os_name())).filePath(QStringLiteral("made-files/") + host);
}

bool record_made(const MadeEntry& entry, QString* error)
{
    const std::optional<QDir> dir = store(true, error);
    // Written whole: a crash leaves the old record or the new one, never half of one.
    return dir && save_file(dir->filePath(record_name(entry.entry.id)), record_bytes(entry), error);
}

void forget_made(const MadeEntry& entry)
{
    const std::optional<QDir> dir = store(false, nullptr);
    if (!dir)
        return;
    const QString path = dir->filePath(record_name(entry.entry.id));
    if (read_record(path) == entry)
        QFile::remove(path);
}

bool was_made_here(const MadeEntry& seen)
{
    const std::optional<QDir> dir = store(false, nullptr);
    return dir && read_record(dir->filePath(record_name(seen.entry.id))) == seen;
}

std::vector<MadeEntry> made_entries()
{
    std::vector<MadeEntry> entries;
    const std::optional<QDir> dir = store(false, nullptr);
    if (!dir)
        return entries;
    for (const QString& name : dir->entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::System))
        if (std::optional<MadeEntry> recorded = read_record(dir->filePath(name)))
            entries.push_back(std::move(*recorded));
    return entries;
}

void drop_stale_made_records()
{
    const std::optional<QDir> dir = store(false, nullptr);
    if (!dir)
        return;
    const QStringList names = dir->entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString path = dir->filePath(name);
        const std::optional<MadeEntry> recorded = read_record(path);
        // A record is stale once its entry is gone or another stands there:
        // its inode may go to a file of somebody else's from then on. (Another
        // run that has just made a new entry with that very inode and rewritten
        // the record meanwhile loses its record, so its leftover would stay:
        // never the other way round.)
        if (!recorded || !still_there(*recorded))
            QFile::remove(path);
    }
}

}  // namespace korva
