/*
 * Turns the clip range from the settings into an ffplay command and launches it detached. The
 * preview checks the source and then the ffplay path, replaces unusable numbers by 0, builds the
 * arguments and starts the player. Each failure ends in a message box, and nothing is reported
 * back to the caller.
 */
#include "media/clip_preview.h"

#include "core/app_context.h"
#include "core/dialogs.h"
#include "media/child_process.h"

#include <QFileInfo>

#include <cmath>

namespace korva {

QString _format_hms(double seconds)
{
    // Tested before the cast, because converting NaN, infinity or a huge value to an integer is
    // undefined. For example 3725.9 becomes 3725 and then "01:02:05".
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(seconds) : 0;
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole % 3600 / 60;
    const qint64 secs = whole % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

double clip_end_not_before_start(double start, double end)
{
    // An end of 0 is let through even though it lies before the start. With start 10, end 5 gives
    // 10 and end 0 stays 0.
    return end != 0.0 && end < start ? start : end;
}

QStringList clip_preview_arguments(const QString& ffplay, double start, double end, const QString& source)
{
    end = clip_end_not_before_start(start, end);
    // A length of 0 leaves "-t" out, so ffplay plays to the end of the file. That covers an end of
    // 0 and also an end pulled back to the start.
    const double length = end != 0.0 && end > start ? end - start : 0.0;
    QStringList args{ffplay, QStringLiteral("-autoexit")};
    if (start > 0)
        args << QStringLiteral("-ss") << QString::number(start, 'f', 3);
    if (length > 0)
        args << QStringLiteral("-t") << QString::number(length, 'f', 3);
    args << source;
    return args;
}

void preview_clip_in_ffplay(const AppContext& ctx, Dialogs& dialogs)
{
    const QString title = QStringLiteral("Clip Preview");
    const QString source = ctx.settings.clip_source_file.get().trimmed();
    if (source.isEmpty()) {
        dialogs.message(MessageKind::Warning, title, QStringLiteral("Please choose a video to preview first."));
        return;
    }
    if (!QFileInfo(source).isFile()) {
        dialogs.message(MessageKind::Error, title, QStringLiteral("File not found:\n") + source);
        return;
    }
    const QString& ffplay = ctx.tools.ffplay;
    if (!QFileInfo(ffplay).isFile()) {
        dialogs.message(MessageKind::Error, title,
                        QStringLiteral(
                            "ffplay not found at:\n%1\n\nMake sure ffplay is in the app folder next to ffmpeg.")
                            .arg(ffplay));
        return;
    }

    // Infinity would pass the range comparisons and end up as text in the arguments, so it becomes
    // 0 here, as NaN does.
    const auto number = [](double v) { return std::isfinite(v) ? v : 0.0; };
    const QStringList args = clip_preview_arguments(ffplay, number(ctx.settings.clip_start.get()),
                                                    number(ctx.settings.clip_end.get()), source);
    // The preview plays in ffplay's own window and closes itself; nobody waits for it.
    ChildOptions options;
    options.hide_console = true;
    QString error;
    if (!ChildProcess::start_detached(args.first(), args.mid(1), options, &error))
        dialogs.message(MessageKind::Error, title, QStringLiteral("Failed to launch ffplay:\n") + error);
}

}  // namespace korva
