/*
 * Builds the texts that tell how a run is going and how it ended, and asks about the terminal on
 * standard output. progress_line_text formats the snapshot and flags it is given, while
 * summary_line takes its own snapshot from the monitor. Both return text without printing it or
 * fitting it to terminal_columns().
 */
#include "cli/progress_line.h"

#include "core/app_context.h"
#include "core/run_monitor.h"
#include "queue/run_tally.h"

#include <QFileInfo>

#ifdef _WIN32
#include <io.h>
#endif

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace korva::cli {

QString progress_line_text(const RunSnapshot& s, const RunState& flags)
{
    if (s.phase != RunPhase::Running || s.file_number == 0)
        return run_state_text(s, flags);
    if (s.encoding > 1) {
        // One line for all of them, each file with its own percentage; long
        // names lose their middle so the line stays short.
        QStringList files;
        for (const RunningFile& f : s.running) {
            QString name = QFileInfo(f.path).fileName();
            // A name of up to 24 characters stays whole; a longer one becomes 11 + 1 + 12 = 24,
            // its end kept so that the extension still shows.
            if (name.size() > 24)
                name = name.left(11) + QChar(0x2026) + name.right(12);
            // Both texts go into one arg call, so a "%2" inside a file name is not taken for a
            // placeholder. A file without a percentage shows its name alone rather than 0%.
            files << (f.percent ? QStringLiteral("%1 %2%").arg(name, QString::number(*f.percent, 'f', 1)) : name);
        }
        // The file names are filled in last, since a later arg would replace a "%1" found in one
        // of them.
        QStringList parts{QStringLiteral("[%1/%2] %3 encoding: %4")
                              .arg(s.file_number)
                              .arg(s.total_files)
                              .arg(s.encoding)
                              .arg(files.join(QStringLiteral(", ")))};
        if (flags.paused)
            parts << QStringLiteral("paused");
        else if (flags.stopping)
            parts << QStringLiteral("stopping after these files");
        if (s.speed)
            parts << QString::number(*s.speed, 'f', 2) + QChar(0x00D7);
        if (s.left.run)
            parts << QStringLiteral("run %1 left").arg(format_clock(*s.left.run));
        return parts.join(QStringLiteral("  "));
    }
    QStringList parts{QStringLiteral("[%1/%2] %3").arg(s.file_number).arg(s.total_files).arg(s.file)};
    // A paused run shows only "paused", even when it is also stopping.
    if (flags.paused)
        parts << QStringLiteral("paused");
    else if (flags.stopping)
        parts << QStringLiteral("stopping after this file");
    if (s.percent)
        parts << QString::number(*s.percent, 'f', 1) + QLatin1Char('%');
    if (s.speed)
        parts << QString::number(*s.speed, 'f', 2) + QChar(0x00D7);
    if (s.left.file)
        parts << QStringLiteral("file %1 left").arg(format_clock(*s.left.file));
    if (s.left.run)
        parts << QStringLiteral("run %1 left").arg(format_clock(*s.left.run));
    return parts.join(QStringLiteral("  "));
}

QString summary_line(const AppContext& ctx, const QueueManager& queue)
{
    const QString counts = outcome_counts(ctx, queue);
    const RunSnapshot s = ctx.monitor.snapshot();
    // The clock takes seconds: 83000 ms goes in as 83.0.
    return QStringLiteral("Summary: %1; %2 elapsed.")
        .arg(counts.isEmpty() ? QStringLiteral("nothing encoded") : counts,
             format_clock(static_cast<double>(s.elapsed_ms) / 1000.0));
}

int terminal_columns()
{
#ifndef _WIN32
    winsize size{};
    // The call fails when standard output is a file or a pipe, and a terminal may report 0
    // columns; both fall back to 80.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

bool output_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

}  // namespace korva::cli
