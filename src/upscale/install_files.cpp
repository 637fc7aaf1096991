/*
 * Holds the parts of the installer's file work built on Qt alone: finding an unused name for a new
 * file and creating folders step by step under a root. Both look for a link at a path before using
 * it and, on failure, leave a readable reason in `error`.
 */
#include "upscale/install_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace korva {

QString link_refused_text(const QString& path)
{
    return QStringLiteral("%1 is a link, which the installer does not follow; remove it and try again")
        .arg(QDir::toNativeSeparators(path));
}

bool NewFile::create_unique(const QString& prefix, QString* error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = prefix + QString::number(QRandomGenerator::global()->generate(), 16);
        // exists() follows links, so a dangling link looks free to it; the second test catches
        // that.
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;
        if (create(name, error))
            return true;
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;  // taken in between
        // The name is still free, so another one would not help; create() has left the reason in
        // `error`.
        return false;
    }
    *error = QStringLiteral("could not find a free name for %1").arg(QDir::toNativeSeparators(prefix));
    return false;
}

bool make_folder_below(const QString& root, const QString& folder, QString* error)
{
    const QString relative = QDir(root).relativeFilePath(folder);
    if (relative.isEmpty() || relative == QLatin1String("."))
        return true;
    // An absolute result means another drive on Windows; no steps from `root` lead there.
    if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative)) {
        *error =
            QStringLiteral("%1 lies outside %2").arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(root));
        return false;
    }
    QString path = root;
    for (const QString& step : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + step;
        // Tested before isDir(), which would accept a link to a folder.
        if (is_link(path)) {
            *error = QStringLiteral("%1 is a link and could lead outside %2")
                         .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(root));
            return false;
        }
        const QFileInfo info(path);
        if (info.isDir())
            continue;
        if (info.exists() || !QDir().mkdir(path)) {
            *error = QStringLiteral("could not create folder %1").arg(QDir::toNativeSeparators(path));
            return false;
        }
    }
    return true;
}

}  // namespace korva
