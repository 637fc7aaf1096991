#include "encode/output_verification.h"

#include "app/app_context.h"
#include "media/probe.h"

#include <QJsonArray>

#include <cmath>

namespace korva {

bool verify_output(const AppContext& ctx, const QString& output, std::optional<double> expected_seconds, QString* why)
{
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!expected_seconds || *expected_seconds <= 0)
        return fail(QStringLiteral("the expected duration is unknown"));
    const QJsonObject probe = ffprobe_full_info(ctx, output);
    bool has_video = false;
    for (const QJsonValue& s : probe.value(QLatin1String("streams")).toArray())
        has_video = has_video || s.toObject().value(QLatin1String("codec_type")).toString() == QLatin1String("video");
    if (!has_video)
        return fail(QStringLiteral("no video stream"));
    bool ok = false;
    const double seconds =
        probe.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble(&ok);
    if (!ok)
        return fail(QStringLiteral("no duration"));
    const double tolerance = std::max(1.0, *expected_seconds * 0.02);
    if (std::fabs(seconds - *expected_seconds) > tolerance)
        return fail(QStringLiteral("lasts %1 s instead of %2 s").arg(seconds, 0, 'f', 2).arg(*expected_seconds, 0, 'f', 2));
    return true;
}

std::optional<double> expected_duration(const AppContext& ctx, std::optional<double> source_seconds)
{
    const JobSettings& s = ctx.settings;
    if (!s.clip_enabled.get())
        return source_seconds;
    const double start = std::max(0.0, s.clip_start.get());
    const double end = s.clip_end.get();
    if (end > start) {
        if (source_seconds)
            return std::min(end, *source_seconds) - std::min(start, *source_seconds);
        return end - start;
    }
    if (!source_seconds)
        return std::nullopt;
    return std::max(0.0, *source_seconds - start);
}

}  // namespace korva
