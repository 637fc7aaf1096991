#include "media/failure_cause.h"

#include <QLatin1StringView>

#include <array>

namespace korva {

namespace {

// Words of the lines ffmpeg and ffprobe print when something went wrong.
constexpr std::array<QLatin1StringView, 15> CAUSE_WORDS{
    QLatin1StringView("error"),           QLatin1StringView("no space left"),   QLatin1StringView("permission denied"),
    QLatin1StringView("invalid"),         QLatin1StringView("not found"),       QLatin1StringView("no such"),
    QLatin1StringView("unknown encoder"), QLatin1StringView("unknown decoder"), QLatin1StringView("unrecognized"),
    QLatin1StringView("could not"),       QLatin1StringView("cannot"),          QLatin1StringView("unable"),
    QLatin1StringView("failed"),          QLatin1StringView("not supported"),   QLatin1StringView("quota exceeded"),
};

// The last words of a run that failed for a reason given on an earlier line.
constexpr QLatin1StringView GENERIC_ENDING("Conversion failed!");

// A cause shown in one log line stays readable.
constexpr qsizetype MAX_CAUSE_CHARS = 300;

// Lines that say the output could not be written whole, whatever the exit status.
bool tells_a_write_failure(const QString& line)
{
    return line.startsWith(QLatin1String("Error writing trailer")) ||
           line.startsWith(QLatin1String("Error closing file")) ||
           line.contains(QLatin1String("No space left on device"), Qt::CaseInsensitive) ||
           line.contains(QLatin1String("Disk quota exceeded"), Qt::CaseInsensitive);
}

bool tells_a_cause(const QString& line)
{
    if (line.startsWith(QLatin1String("frame=")) || line.startsWith(QLatin1String("size=")))
        return false;
    // "Error initializing output stream 0:0 -- " follows the line that said why.
    if (line.endsWith(QLatin1String("--")))
        return false;
    for (const QLatin1StringView word : CAUSE_WORDS)
        if (line.contains(word, Qt::CaseInsensitive))
            return true;
    return false;
}

}  // namespace

void FailureCause::see(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed == GENERIC_ENDING)
        generic_ = trimmed;
    else if (tells_a_cause(trimmed))
        specific_ = trimmed.left(MAX_CAUSE_CHARS);
    if (write_failure_.isEmpty() && tells_a_write_failure(trimmed))
        write_failure_ = trimmed.left(MAX_CAUSE_CHARS);
}

QString FailureCause::text(int exit_code) const
{
    // What broke the output first tells more than whatever came after it.
    if (!write_failure_.isEmpty() && exit_code == 0)
        return write_failure_;
    if (!specific_.isEmpty())
        return specific_;
    if (!generic_.isEmpty())
        return generic_;
    return exit_code < 0 ? QStringLiteral("the process ended abnormally")
                         : QStringLiteral("exit status %1").arg(exit_code);
}

}  // namespace korva
