#include "encode/output_naming.h"

#include "app/job_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QString partial_path_for(const QString& output)
{
    const QFileInfo info(output);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    // ffmpeg is told to overwrite this file, so it must not be anybody else's.
    QString candidate = info.dir().filePath(base + QStringLiteral(".korva-partial") + ext);
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = info.dir().filePath(base + QStringLiteral(".korva-partial-%1").arg(n) + ext);
    return candidate;
}

bool publish_output(const QString& partial, const QString& output, QString* error)
{
    if (QFileInfo::exists(output)) {
        if (error)
            *error = QStringLiteral("%1 appeared while encoding").arg(output);
        return false;
    }
    // QFile::rename never replaces an existing file.
    QFile file(partial);
    if (!file.rename(output)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace korva
