/*
 * Looks for the updater executable in the launch path's folder and starts it detached; a missing
 * file and a failed start each end in an error box and a false result.
 */
#include "services/updater.h"

#include "core/app_context.h"
#include "core/system_name.h"
#include "media/child_process.h"

#include <QDir>
#include <QFileInfo>

namespace korva {

QString updater_path(const QString& launch_path, const QString& os)
{
    const QString name =
        is_windows(os) ? QStringLiteral("KORVA_Encoder_Updater.exe") : QStringLiteral("KORVA_Encoder_Updater");
    // A relative launch path is resolved against the current working directory; "/opt/korva/app"
    // gives "/opt/korva/KORVA_Encoder_Updater" on Linux.
    return QFileInfo(launch_path).absoluteDir().filePath(name);
}

bool run_updater(AppContext& ctx)
{
    const QString path = updater_path(ctx.tools.launch_path, ctx.os_name);
    // isFile() is false for a folder of that name too, so it is reported as not found.
    if (!QFileInfo(path).isFile()) {
        ctx.view().show_message(MessageKind::Error, QStringLiteral("Updater Not Found"),
                                QStringLiteral("Updater not found at: %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    QString error;
    if (!ChildProcess::start_detached(path, {}, ChildOptions{}, &error)) {
        ctx.view().show_message(MessageKind::Error, QStringLiteral("Update Error"),
                                QStringLiteral("Failed to run updater: %1").arg(error));
        return false;
    }
    return true;
}

}  // namespace korva
