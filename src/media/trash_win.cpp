#include "media/trash.h"

#include <QFile>

namespace korva {

// The Recycle Bin, through the shell's file operation that Qt uses.
bool move_to_trash(const QString& path, const FileId& expected, QString* error)
{
    const auto now = entry_stamp(path);
    if (!now || now->is_link || !(now->id == expected)) {
        if (error)
            *error = QStringLiteral("it was replaced during the run");
        return false;
    }
    QFile entry(path);
    if (entry.moveToTrash())
        return true;
    if (error)
        *error =
            QStringLiteral("no Recycle Bin on its volume took it (%1); nothing was deleted").arg(entry.errorString());
    return false;
}

}  // namespace korva
