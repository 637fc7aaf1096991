/*
 * Reads the time and speed fields of ffmpeg status lines with patterns compiled once, and turns
 * the time into a percentage.
 */
#include "media/ffmpeg_progress.h"

#include <QRegularExpression>

namespace korva {

std::optional<double> progress_seconds(const QString& line)
{
    // For "time=00:01:30.50" this gives 60 + 30 + 50/100 = 90.5 seconds. "time=N/A" does not
    // match.
    static const QRegularExpression time_re(QStringLiteral("time=(\\d+):(\\d+):(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = time_re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble() +
           m.captured(4).toDouble() / 100.0;
}

std::optional<double> progress_percent(const QString& line, std::optional<double> duration)
{
    // A zero duration counts as unknown, which also avoids dividing by it.
    if (!duration || *duration == 0)
        return std::nullopt;
    const std::optional<double> seconds = progress_seconds(line);
    if (!seconds)
        return std::nullopt;
    return std::min(100.0, *seconds / *duration * 100.0);
}

std::optional<double> progress_speed(const QString& line)
{
    // Accepts padding and an exponent: "speed= 1.5x" gives 1.5 and "speed=1.2e+03x" gives 1200.
    static const QRegularExpression speed_re(QStringLiteral("speed=\\s*(\\d+(?:\\.\\d+)?(?:e[-+]?\\d+)?)x"));
    const QRegularExpressionMatch m = speed_re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double speed = m.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(speed) : std::nullopt;
}

}  // namespace korva
