#include "media/trash.h"

namespace korva {

// The Recycle Bin, through the shell's file operation that Qt uses.
bool move_to_trash(const QString& path, const FileId& expected, QString* error)
{
    return move_to_system_trash(path, expected, QStringLiteral("Recycle Bin"), error);
}

}  // namespace korva
