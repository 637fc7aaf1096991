#include "media/trash.h"

#include <QFile>

namespace korva {

// The Recycle Bin, through the shell's file operation that Qt uses.
bool move_to_trash(const QString& path, QString* error)
{
    QFile entry(path);
    if (entry.moveToTrash())
        return true;
    if (error)
        *error =
            QStringLiteral("no Recycle Bin on its volume took it (%1); nothing was deleted").arg(entry.errorString());
    return false;
}

}  // namespace korva
