#include "encode/output_naming.h"

#include "core/job_settings.h"
#include "media/file_selection.h"
#include "media/leftovers.h"
#include "media/made_records.h"
#include "media/rename_no_replace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace korva {

namespace {

QString suffix_or_default(const TextSetting& setting)
{
    const QString s = setting.get().trimmed();
    return s.isEmpty() ? QStringLiteral("_converted") : s;
}

}  // namespace

QString output_folder_for(const JobSettings& settings, const QString& source, const QString& destination)
{
    if (!destination.isEmpty())
        return destination;
    const QString folder = QFileInfo(source).absolutePath();
    if (!settings.append_folder.get())
        return folder;
    // A sibling folder: /videos/show becomes /videos/show_converted.
    QString trimmed = folder;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed + suffix_or_default(settings.folder_suffix);
}

QString output_path_for(const JobSettings& settings, const QString& source, const QString& folder)
{
    // Only the last extension goes: "a.b.mkv" keeps "a.b"; ".hidden" has none.
    const QString file_name = QFileInfo(source).fileName();
    const int dot = file_name.lastIndexOf(QLatin1Char('.'));
    QString name = dot > 0 ? file_name.left(dot) : file_name;
    if (settings.append_filename.get())
        name += suffix_or_default(settings.filename_suffix);
    name += QLatin1Char('.') + settings.output_format.get();
    return QFileInfo(QDir(folder).filePath(name)).absoluteFilePath();
}

namespace {

int name_limit(const QString& folder)
{
#ifdef _WIN32
    Q_UNUSED(folder);
    return 255;
#else
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<int>(std::min(limit, 4096L)) : 255;
#endif
}

int name_bytes(const QString& name)
{
#ifdef _WIN32
    return name.size();
#else
    return QFile::encodeName(name).size();
#endif
}

struct PartialNames {
    QDir folder;
    QString stem;  // the output's base name, cut when it would not fit
    QString ext;   // with its dot

    QString nth(int n) const
    {
        return folder.filePath(stem + PARTIAL_INFIX + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + ext);
    }
    // "{stem}.korva-partial{-n}{ext}" for any n.
    bool matches(const QString& name) const
    {
        const QString head = stem + PARTIAL_INFIX;
        if (!name.startsWith(head) || !name.endsWith(ext))
            return false;
        const QString middle = name.mid(head.size(), name.size() - head.size() - ext.size());
        if (middle.isEmpty())
            return true;
        if (middle.size() < 2 || middle.at(0) != QLatin1Char('-'))
            return false;
        for (int i = 1; i < middle.size(); ++i)
            if (!middle.at(i).isDigit())
                return false;
        return true;
    }
};

PartialNames partial_names(const QString& output)
{
    const QFileInfo info(output);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    PartialNames names{info.dir(), dot > 0 ? name.left(dot) : name, dot > 0 ? name.mid(dot) : QString()};
    // Room for the infix, a "-99" counter and the extension.
    const int reserve = name_bytes(PARTIAL_INFIX + QStringLiteral("-99") + names.ext);
    const int limit = name_limit(info.absolutePath());
    if (name_bytes(names.stem) + reserve <= limit)
        return names;
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    const int room = limit - reserve - 1 - hash.size();
    QString cut;
    for (const QChar c : names.stem) {  // whole characters only, never half of one
        if (name_bytes(cut + c) > room)
            break;
        cut += c;
    }
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    names.stem = cut + QLatin1Char('~') + hash;
    return names;
}

bool taken(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

}  // namespace

QString partial_path_for(const QString& output)
{
    const PartialNames names = partial_names(output);
    // ffmpeg is told to overwrite this file, so it must not be anybody else's.
    int n = 1;
    while (taken(names.nth(n)))
        ++n;
    return names.nth(n);
}

std::unique_ptr<PartialOutput> PartialOutput::create(const QString& output,
                                                     const std::function<void(const QString&)>& debug, QString* error)
{
    const PartialNames names = partial_names(output);
    const QString folder = QDir::cleanPath(names.folder.absolutePath());
    drop_stale_made_records();
    // A file of the name is removed only when a record proves that a run of
    // ours made exactly that file and nobody holds it any more; anything else
    // of the name (a user's file, another machine's run) stays, and this run
    // takes the next free name.
    const QStringList present = names.folder.entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : present) {
        if (!names.matches(name))
            continue;
        remove_partial_leftover(QDir(folder).filePath(name), debug);
    }
    QString why;
    for (int n = 1; n <= 100; ++n) {
        if (taken(names.nth(n)))
            continue;  // another run's live file, or anybody's
        OwnedFile file = OwnedFile::create(names.nth(n), &why);
        if (!file.valid())
            continue;
        auto partial = std::unique_ptr<PartialOutput>(new PartialOutput(output, std::move(file)));
        partial->note_made(QDir(folder).filePath(QFileInfo(names.nth(n)).fileName()), debug);
        return partial;
    }
    if (error)
        *error = QStringLiteral("could not create a partial file beside %1: %2").arg(output, why);
    return nullptr;
}

void PartialOutput::note_made(const QString& path, const std::function<void(const QString&)>& debug)
{
    const std::optional<BirthId> birth = file_.birth();
    QString why = QStringLiteral("the file cannot be looked at");
    MadeEntry made{MadeEntry::Kind::PartialFile, path, birth.value_or(BirthId{}), {}};
    if (birth && record_made(made, &why))
        made_ = made;
    else if (debug)
        debug(QStringLiteral("Could not note %1 as made by this program (%2); should this run be killed, it stays")
                  .arg(path, why));
}

PartialOutput::~PartialOutput()
{
    if (published_)
        return;
    if (made_)
        forget_made(*made_);  // while the file still holds its inode
    file_.remove();
}

bool PartialOutput::publish(QString* error)
{
    if (!rename_no_replace(file_.path(), output_, error))
        return false;
    published_ = true;
    file_.release();
    if (made_)
        forget_made(*made_);
    return true;
}

}  // namespace korva
