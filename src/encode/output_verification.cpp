/*
 * Decides whether a finished encode is what the settings called for, and words the warnings for
 * when it is not. expected_output turns the clip, size, codec and frame rate choices into an
 * OutputExpectation; check_output holds the probe of the finished file against it, first by
 * length, then by picture; verify_output adds a short trial decode with ffmpeg. The checks run
 * from cheap to costly and stop at the first failure, so an OutputCheck carries one reason. An
 * unknown expectation skips its check, except the length, without which nothing is verified.
 */
#include "encode/output_verification.h"

#include "core/app_context.h"
#include "encode/command_builder.h"
#include "encode/format_rules.h"
#include "media/child_process.h"
#include "media/failure_cause.h"
#include "media/probe.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace korva {

OutputExpectation OutputExpectation::lasting(std::optional<double> seconds)
{
    OutputExpectation expected;
    expected.seconds = seconds;
    return expected;
}

namespace {

// "30000/1001" → 29.97; nothing for "0/0" or anything unreadable.
std::optional<double> rate_of(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    bool ok_n = false;
    // A plain number such as "25" has no denominator to read, so it counts as good and d becomes
    // 1; with three or more parts ok_d stays false and the text is refused.
    bool ok_d = parts.size() == 1;
    const double n = parts.value(0).toDouble(&ok_n);
    const double d = parts.size() == 2 ? parts[1].toDouble(&ok_d) : 1.0;
    if (!ok_n || !ok_d || n <= 0 || d <= 0)
        return std::nullopt;
    return n / d;
}

// Why the main video stream is not what was chosen; empty when it is.
QString picture_mismatch(const QJsonObject& stream, const OutputExpectation& expected, double seconds)
{
    const QString codec = stream.value(QLatin1String("codec_name")).toString();
    if (!expected.codec.isEmpty() && codec != expected.codec)
        return QStringLiteral("its video is %1, not %2")
            .arg(codec.isEmpty() ? QStringLiteral("unknown") : codec, expected.codec);
    const int width = stream.value(QLatin1String("width")).toInt();
    const int height = stream.value(QLatin1String("height")).toInt();
    const bool as_expected = width == expected.width && height == expected.height;
    // A 1920x1080 source with a rotation mark may come out as 1080x1920; that passes only when the
    // size was taken from the source, not when it was chosen.
    const bool turned = expected.either_way_round && width == expected.height && height == expected.width;
    if (expected.width > 0 && expected.height > 0 && !as_expected && !turned)
        return QStringLiteral("its picture is %1x%2, not %3x%4")
            .arg(width)
            .arg(height)
            .arg(expected.width)
            .arg(expected.height);
    if (expected.fps) {
        std::optional<double> fps = rate_of(stream.value(QLatin1String("avg_frame_rate")).toString());
        if (!fps)
            fps = rate_of(stream.value(QLatin1String("r_frame_rate")).toString());
        // An average over a short output is off by up to a frame or so, however right its frames are.
        const double tolerance = std::max(*expected.fps * 0.01, seconds > 0 ? 1.5 / seconds : 0.0);
        // For 30 fps the 1 % share is 0.3; a 2 s output allows 1.5 / 2 = 0.75 instead, and a 60 s
        // one keeps 0.3 because 1.5 / 60 is only 0.025. A rate that cannot be read fails the
        // check.
        if (!fps || std::fabs(*fps - *expected.fps) > tolerance)
            return QStringLiteral("its frame rate is %1, not %2")
                .arg(fps ? QString::number(*fps, 'f', 3) : QStringLiteral("unknown"))
                .arg(*expected.fps, 0, 'f', 3);
    }
    return {};
}

// Why a few frames at the output's start, middle and end do not decode; empty when they do.
QString decode_problem(const AppContext& ctx, const QString& output, std::optional<double> seconds)
{
    // A 10 s output is tried at 0, 5 and 9 s. At 2 s or less, or with no known length, only the
    // start is tried.
    QList<double> starts{0.0};
    if (seconds && *seconds > 2.0)
        starts << *seconds / 2 << *seconds - 1.0;
    QStringList args{"-hide_banner", "-nostdin", "-v", "error", "-nostats", "-progress", "pipe:1"};
    for (const double start : starts) {
        // No seek for the start: a seek to 0 in some formats (HEVC in AVI) gives no frame at all.
        if (start > 0)
            args << "-ss" << QString::number(start, 'f', 3);
        // Options before -i limit the input that follows: the same file is opened once for each
        // start, and at most half a second of each is read.
        args << "-t"
             << "0.5"
             << "-i" << output;
    }
    // Without explicit maps ffmpeg would pick a single video stream among the inputs, and the
    // other places would not be decoded.
    for (int i = 0; i < starts.size(); ++i)
        args << "-map" << QStringLiteral("%1:v:0").arg(i);
    args << "-f"
         << "null"
         << "-";
    const ChildResult r = run_child(ctx.tools.ffmpeg, args, probe_options(ctx, ctx.limits.decode_check_ms));
    if (!r.started)
        return QStringLiteral("it could not be decoded: %1").arg(r.error);
    if (r.stopped)
        return QStringLiteral("its decode was stopped");
    if (r.timed_out)
        return QStringLiteral("its decode took over %1 seconds").arg(ctx.limits.decode_check_ms / 1000);
    int frames = 0;
    // The progress report repeats as ffmpeg works, so the last frame count read is the one kept.
    for (const QByteArray& line : r.output.split('\n'))
        if (line.startsWith("frame="))
            frames = line.mid(6).trimmed().toInt();
    // A zero exit code is not enough: ffmpeg can end normally after decoding nothing, which the
    // frame count catches.
    if (r.exit_code == 0 && frames > 0)
        return {};
    FailureCause cause;
    for (const QString& line : QString::fromUtf8(r.errors).split(QLatin1Char('\n')))
        cause.see(line);
    return r.exit_code == 0 ? QStringLiteral("no frame of it decodes")
                            : QStringLiteral("it does not decode: ") + cause.text(r.exit_code);
}

}  // namespace

OutputCheck check_output(const QJsonObject& output_probe, const OutputExpectation& expected)
{
    const std::optional<double>& expected_seconds = expected.seconds;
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
    if (!has_video) {
        check.why = QStringLiteral("no video stream");
    } else if (!length.seconds) {
        check.why = QStringLiteral("no duration");
    } else if (!expected_seconds || *expected_seconds <= 0) {
        check.why = QStringLiteral("the expected duration is unknown");
    } else {
        const double seconds = *length.seconds;
        const double tolerance = std::max(1.0, *expected_seconds * 0.02);
        // With 100 s expected the tolerance is 2 s, so 97 s is shorter and not verified, 98 s
        // passes, and 103 s fails without being shorter. Below 50 s the flat 1 s applies.
        check.shorter = seconds < *expected_seconds - tolerance;
        check.verified = std::fabs(seconds - *expected_seconds) <= tolerance;
        if (!check.verified)
            check.why = QStringLiteral("%1 lasts %2 s instead of %3 s")
                            .arg(length.from_video ? QStringLiteral("the video stream")
                                                   : QStringLiteral("the output (its video stream gives no duration)"))
                            .arg(seconds, 0, 'f', 2)
                            .arg(*expected_seconds, 0, 'f', 2);
    }
    if (check.verified) {
        check.why = picture_mismatch(main_video_stream(output_probe), expected, check.seconds.value_or(0));
        check.verified = check.why.isEmpty();
    }
    return check;
}

OutputCheck verify_output(const AppContext& ctx, const QString& output, const QJsonObject& output_probe,
                          const OutputExpectation& expected)
{
    OutputCheck check = check_output(output_probe, expected);
    // The decode starts an ffmpeg process, so it is spared for an output that has already failed.
    if (check.verified) {
        check.why = decode_problem(ctx, output, check.seconds);
        check.verified = check.why.isEmpty();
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
        // Both ends are cut to the source: a clip from 10 to 50 s of a 30 s source lasts 30 - 10 =
        // 20 s. One that starts past the end gives 0, which check_output treats as an unknown
        // duration.
        if (source_seconds)
            return std::min(end, *source_seconds) - std::min(start, *source_seconds);
        return end - start;
    }
    if (!source_seconds)
        return std::nullopt;
    // Reached when the end is not after the start, which counts as no end: the clip runs to the
    // end of the source.
    return std::max(0.0, *source_seconds - start);
}

}  // namespace korva

namespace korva {

OutputExpectation expected_output(const AppContext& ctx, const VideoChoice& video, const SourcePicture& picture,
                                  std::optional<double> source_seconds)
{
    OutputExpectation expected = OutputExpectation::lasting(expected_duration(ctx, source_seconds));
    expected.codec = video_codec_of(video.encoder);
    const QStringList size = video.resolution.split(QLatin1Char('x'));
    // Only a text of the form 1280x720 splits in two; other choices fall to the source's own size,
    // and with no known source size the zeros left in place switch the size check off.
    if (size.size() == 2) {
        expected.width = size[0].toInt();
        expected.height = size[1].toInt();
    } else if (picture.width > 0 && picture.height > 0) {
        // Integer division rounds an odd side down to even: 1081 becomes 540 * 2 = 1080.
        expected.width = picture.width / 2 * 2;
        expected.height = picture.height / 2 * 2;
        expected.either_way_round = true;
    }
    bool ok = false;
    const double fps = video.framerate.toDouble(&ok);
    if (ok && fps > 0)
        expected.fps = fps;
    return expected;
}

}  // namespace korva
