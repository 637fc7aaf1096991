/*
 * Puts files and folders in the desktop's trash only while they still match the identity recorded
 * earlier in the run. The two checked functions look at the path again, refuse on a mismatch, then
 * hand over to move_to_trash. Where the platform's trash is reached through Qt, that comes back
 * here to move_to_system_trash, which compares the id once more just before the move.
 */
#include "media/trash.h"

#include "media/writer_check.h"

#include <QFile>
#include <QFileInfo>

namespace korva {

bool move_to_system_trash(const QString& path, const FileId& expected, const QString& bin, QString* error)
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
        *error = QStringLiteral("no %1 on its volume took it (%2); nothing was deleted").arg(bin, entry.errorString());
    return false;
}

bool trash_file_checked(const QString& path, const FileStamp& expected, const FileId& folder, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // absolutePath() resolves no links, so a link swapped in for the folder shows up as one.
    const auto parent = entry_stamp(QFileInfo(path).absolutePath());
    if (!parent || parent->is_link || !(parent->id == folder))
        return fail(QStringLiteral("its folder was replaced during the run"));
    const auto now = entry_stamp(path);
    if (!now)
        return fail(QStringLiteral("it is gone"));
    // The whole stamp must match, not just the id: the same file, since modified, is kept.
    if (!(*now == expected))
        return fail(QStringLiteral("the file changed during the run"));
    QString reason;
    const WriterState writers = writer_state(path, &reason);
    // Unknown keeps the file just as Writing does.
    if (writers != WriterState::None)
        return fail(writer_state_text(writers, reason));
    return move_to_trash(path, expected.id, error);
}

TreeResult trash_folder_checked(const QString& top, const FileId& expected)
{
    const auto now = entry_stamp(top);
    if (!now)
        return {TreeStatus::Missing, top};
    // Tested before is_dir, so a link is reported as IsLink, not Replaced.
    if (now->is_link)
        return {TreeStatus::IsLink, top};
    if (!now->is_dir || !(now->id == expected))
        return {TreeStatus::Replaced, top};
    QString error;
    if (!move_to_trash(top, expected, &error))
        return {TreeStatus::Failed, QStringLiteral("%1: %2").arg(top, error)};
    return {};
}

}  // namespace korva
