/*
 * Judges a finished encode by its length and words the warnings about it. The expected length is
 * worked out from the source's length and the clip settings, then compared with the probed one,
 * and the resulting OutputCheck is turned into text for the log. Nothing is stored between these
 * steps, so the expected length has to be taken while the clip settings are still those the encode
 * used.
 */
#include "encode/output_verification.h"

#include "core/app_context.h"
#include "media/probe.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace korva {

OutputCheck check_output(const QJsonObject& output_probe, std::optional<double> expected_seconds)
{
    OutputCheck check;
    check.expected = expected_seconds;
    // The video is what has to be whole: a subtitle or audio stream that runs
    // past it makes the container longer without anything being wrong.
    const bool has_video = !main_video_stream(output_probe).isEmpty();
    for (const QJsonValue& s : output_probe.value(QLatin1String("streams")).toArray())
        check.subtitle_streams +=
            s.toObject().value(QLatin1String("codec_type")).toString() == QLatin1String("subtitle") ? 1 : 0;
    const MediaLength length = video_length(output_probe);
    check.seconds = length.seconds;
    // Tested before the length, because a file without video can still have a container duration
    // and would otherwise be measured by it.
    if (!has_video) {
        check.why = QStringLiteral("no video stream");
    } else if (!length.seconds) {
        check.why = QStringLiteral("no duration");
    } else if (!expected_seconds || *expected_seconds <= 0) {
        check.why = QStringLiteral("the expected duration is unknown");
    } else {
        const double seconds = *length.seconds;
        // The margin is 2 % but at least one second. For 30 s expected it is 1 s; for 600 s it is
        // 12 s, so 588 s still passes and 587 s counts as shorter.
        const double tolerance = std::max(1.0, *expected_seconds * 0.02);
        check.shorter = seconds < *expected_seconds - tolerance;
        // An output that is too long fails here without being marked shorter, so only
        // not_verified_warning reports it.
        check.verified = std::fabs(seconds - *expected_seconds) <= tolerance;
        if (!check.verified)
            check.why = QStringLiteral("%1 lasts %2 s instead of %3 s")
                            .arg(length.from_video ? QStringLiteral("the video stream")
                                                   : QStringLiteral("the output (its video stream gives no duration)"))
                            .arg(seconds, 0, 'f', 2)
                            .arg(*expected_seconds, 0, 'f', 2);
    }
    return check;
}

QString not_verified_warning(const OutputCheck& check, const QString& file)
{
    if (check.verified)
        return QString();
    return QStringLiteral("⚠️ Output not verified: %1 (%2)").arg(file, check.why);
}

QString short_output_warning(const OutputCheck& check, const QString& file)
{
    if (!check.shorter || !check.seconds || !check.expected)
        return QString();
    return QStringLiteral("⚠️ Output is shorter than expected (%1 s of %2 s): %3")
        .arg(*check.seconds, 0, 'f', 2)
        .arg(*check.expected, 0, 'f', 2)
        .arg(file);
}

std::optional<double> expected_duration(const AppContext& ctx, std::optional<double> source_seconds)
{
    const JobSettings& s = ctx.settings;
    if (!s.clip_enabled.get())
        return source_seconds;
    const double start = std::max(0.0, s.clip_start.get());
    const double end = s.clip_end.get();
    if (end > start) {
        // Both ends are capped at the source's length: a clip from 10 to 60 s of a 40 s source
        // gives 40 - 10 = 30 s. A start beyond the source gives 0, which check_output treats as
        // unknown.
        if (source_seconds)
            return std::min(end, *source_seconds) - std::min(start, *source_seconds);
        return end - start;
    }
    // An end that is not after the start sets no limit, so the clip is taken to run to the
    // source's end: start 10 in a 40 s source gives 30 s.
    if (!source_seconds)
        return std::nullopt;
    return std::max(0.0, *source_seconds - start);
}

}  // namespace korva
