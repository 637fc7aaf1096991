/*
 * Runs ffprobe as a child process and turns its JSON into a summary, a duration or the whole
 * object. Summary and duration requests go through probe_once, which answers from the program's
 * shared cache, waits for another thread's identical probe, or claims the probe and runs it; the
 * full probe bypasses the cache. Failures come back as an empty optional or an empty object.
 * Lengths are read from the JSON in one place, video_length, which the duration probe uses and
 * which also fits the result of a full probe.
 */
#include "media/probe.h"

#include "core/app_context.h"
#include "media/child_process.h"
#include "media/probe_cache.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace korva {

ChildOptions probe_options(const AppContext& ctx, int timeout_ms, ProbeStop stop, ProbeNeed need)
{
    ChildOptions options;
    options.merge_output = false;  // keep the JSON clean of warnings
    options.timeout_ms = timeout_ms;
    options.background = need == ProbeNeed::Ahead;
    // The stop callbacks hold a pointer to the run state inside `ctx`, so the context must outlive
    // the returned options and every copy of their callback.
    const RunState* run = &ctx.run;
    switch (stop) {
    case ProbeStop::OnForceStop: options.stop_requested = [run] { return run->must_stop_now(); }; break;
    case ProbeStop::OnAnyStop: options.stop_requested = [run] { return run->stopping || run->must_stop_now(); }; break;
    case ProbeStop::OnShutdown: options.stop_requested = [run] { return run->shutting_down.load(); }; break;
    }
    return options;
}

namespace {

// A JSON value that must be a whole number: a number or decimal text.
std::optional<qint64> whole_number(const QJsonValue& value)
{
    // A missing or null field counts as 0, so a container that gives no bit rate still gets a
    // summary. An empty result is kept for a value that is there but cannot be read as a whole
    // number.
    if (value.isUndefined() || value.isNull())
        return 0;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The round trip through qint64 finds fractions: 1920.5 becomes 1920, which differs from
        // 1920.5, so it is refused and not cut off.
        if (d != static_cast<double>(static_cast<qint64>(d)))
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    // ffprobe writes sizes as JSON numbers but bit rates as text, so "1500000" has to give 1500000
    // here, while text such as "N/A" gives nothing.
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

namespace {

std::optional<ProbeSummary> summary_probe(const AppContext& ctx, const QString& path, ProbeStop stop, ProbeNeed need,
                                          QString* failure)
{
    // Each failure leaves through here, so the debug line and the caller's `failure` carry the
    // same reason.
    auto fail = [&ctx, failure](const QString& error) {
        ctx.debug(QStringLiteral("ffprobe_info error: %1").arg(error));
        if (failure)
            *failure = error;
        return std::optional<ProbeSummary>();
    };
    // "v:0" limits the answer to the first video stream, so the `streams` array holds one entry at
    // most.
    const ChildResult r =
        run_child(ctx.tools.ffprobe,
                  {"-v", "error", "-select_streams", "v:0", "-show_entries",
                   "format=format_name,bit_rate:stream=codec_name,width,height,bit_rate,pix_fmt", "-of", "json", path},
                  probe_options(ctx, ctx.limits.summary_probe_ms, stop, need));
    // How the child ended is checked before its output is parsed: one that was killed may have
    // written only part of its JSON.
    if (!r.started)
        return fail(r.error);
    if (r.stopped)
        return fail(QStringLiteral("ffprobe stopped"));
    if (r.timed_out)
        return fail(QStringLiteral("ffprobe timed out after %1 seconds").arg(ctx.limits.summary_probe_ms / 1000));

    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.output, &parse_error);
    if (!doc.isObject()) {
        // Valid JSON that is not an object, an array for example, sets no parse error, hence the
        // second wording. What ffprobe wrote to its error channel is added in brackets when there
        // is anything.
        const QString why = parse_error.error != QJsonParseError::NoError
                                ? parse_error.errorString()
                                : QStringLiteral("output is not a JSON object");
        const QString err = QString::fromUtf8(r.errors).trimmed();
        return fail(err.isEmpty() ? why : why + QStringLiteral(" (") + err + QLatin1Char(')'));
    }
    const QJsonObject root = doc.object();
    QJsonObject stream;
    // ffprobe answers an unreadable file with "{}" and a failure status; that is
    // no summary, not a video with nothing known about it.
    if (!root.contains(QLatin1String("streams")) && r.exit_code != 0) {
        const QString err = QString::fromUtf8(r.errors).trimmed();
        return fail(err.isEmpty() ? QStringLiteral("ffprobe failed with code %1").arg(r.exit_code) : err);
    }
    // An empty array means the file was read but has no video stream, which is a failure. When the
    // key is missing although ffprobe succeeded, `stream` stays empty and the summary gets an
    // empty codec and a size of 0x0.
    if (root.contains(QLatin1String("streams"))) {
        const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
        if (streams.isEmpty())
            return fail(QStringLiteral("no video stream in %1").arg(path));
        stream = streams.first().toObject();
    }
    const QJsonObject format = root.value(QLatin1String("format")).toObject();

    const auto width = whole_number(stream.value(QLatin1String("width")));
    const auto height = whole_number(stream.value(QLatin1String("height")));
    const auto bitrate = whole_number(format.value(QLatin1String("bit_rate")));
    // Missing values have become 0 by now and pass; one malformed value rejects the whole summary.
    if (!width || !height || !bitrate)
        return fail(QStringLiteral("a size or bit rate of %1 is not a whole number").arg(path));

    ProbeSummary info;
    info.codec = stream.value(QLatin1String("codec_name")).toString();
    info.width = static_cast<int>(*width);
    info.height = static_cast<int>(*height);
    info.bitrate = *bitrate;
    info.format = format.value(QLatin1String("format_name")).toString(QStringLiteral("Unknown"));
    info.pix_fmt = stream.value(QLatin1String("pix_fmt")).toString();
    return info;
}

std::optional<double> duration_probe(const AppContext& ctx, const QString& path, ProbeStop stop, ProbeNeed need)
{
    // Every stream's own length (its tags too: Matroska gives it as one, with
    // or without a language suffix), to find the main video stream's, and the
    // container's as a fallback: read as `video_length` reads a full probe.
    const QStringList args{"-v",
                           "error",
                           "-show_entries",
                           "stream=codec_type,duration:stream_disposition=attached_pic:stream_tags:format=duration",
                           "-of",
                           "json",
                           path};
    ChildResult r = run_child(ctx.tools.ffprobe, args, probe_options(ctx, ctx.limits.duration_probe_ms, stop, need));
    // Only a timeout earns a second run, with the longer limit. The retry replaces `r`, so the
    // checks for a stop and for the exit code below apply to whichever run came last.
    if (r.timed_out) {
        ctx.debug(QStringLiteral("ffprobe duration timed out for %1, retrying with longer timeout...").arg(path));
        r = run_child(ctx.tools.ffprobe, args, probe_options(ctx, ctx.limits.duration_retry_ms, stop, need));
        if (!r.started || r.timed_out) {
            const QString error =
                r.timed_out ? QStringLiteral("timed out after %1 seconds").arg(ctx.limits.duration_retry_ms / 1000)
                            : r.error;
            ctx.debug(QStringLiteral("ffprobe still failed on retry for %1: %2").arg(path, error));
            return std::nullopt;
        }
    } else if (!r.started) {
        ctx.debug(QStringLiteral("Error running ffprobe for duration on %1: %2").arg(path, r.error));
        return std::nullopt;
    }
    if (r.stopped) {
        ctx.debug(QStringLiteral("ffprobe for the duration of %1 stopped").arg(path));
        return std::nullopt;
    }
    // Stricter than the summary probe, which accepts a failure status as long as `streams` is
    // present: here any such status discards the output.
    if (r.exit_code != 0) {
        ctx.debug(QStringLiteral("ffprobe failed with code %1: %2")
                      .arg(r.exit_code)
                      .arg(QString::fromUtf8(r.errors).trimmed()));
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(r.output).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(r.output);
    if (!doc.isObject()) {
        ctx.debug(QStringLiteral("ffprobe returned non-numeric duration for %1: '%2'").arg(path, text));
        return std::nullopt;
    }
    // The container's length may be what comes back, as `from_video` is not passed on. A file that
    // gives no length at all yields nothing, which probe_once does not store.
    return video_length(doc.object()).seconds;
}

// Runs `probe` unless the cache knows its answer for the file as it is now,
// or waits for the same probe another thread is running and takes its answer.
// A failed probe leaves nothing behind, so a later caller tries again.
template <class T, class Probe>
std::optional<T> probe_once(const AppContext& ctx, const QString& path, ProbeCache::Kind kind, ProbeStop stop,
                            Probe probe)
{
    ProbeCache& cache = program_probe_cache();
    // Taken before the probe: a file that changes meanwhile is never filed under its new state.
    const auto key = ProbeCache::key_of(path, ctx.tools.ffprobe);
    // Without a key there is nothing to file or claim the probe under, so it runs directly,
    // neither cached nor shared with other threads.
    if (!key)
        return probe();
    // `T` chooses which half of the cache entry is read and written while `kind` chooses which
    // claim is held, so callers must pass a matching pair: ProbeSummary with Summary, double with
    // Duration.
    const auto known = [&]() -> std::optional<T> {
        if constexpr (std::is_same_v<T, ProbeSummary>)
            return cache.summary(*key);
        else
            return cache.duration(*key);
    };
    // After a wait the loop looks in the cache again. If the other thread's probe succeeded, its
    // answer is found there; if it failed, nothing was stored, and this thread tries to claim the
    // probe and run it itself.
    for (;;) {
        if (auto answer = known())
            return answer;
        if (cache.claim(*key, kind))
            break;
        // The options are built just for their stop callback; no child is started with them, so
        // the time limit of 0 has no effect.
        if (!cache.wait_running(*key, kind, probe_options(ctx, 0, stop).stop_requested))
            return std::nullopt;  // stopped while waiting, as a probe killed by the stop
    }
    // Gives the claim back however the function is left, also when `probe` throws; a claim never
    // released would keep other threads waiting until their own stop. It refers to `key`, which is
    // declared earlier and so outlives it.
    struct Release {
        ProbeCache& cache;
        const ProbeCache::Key& key;
        ProbeCache::Kind kind;
        ~Release() { cache.release(key, kind); }
    } release{cache, *key, kind};
    const std::optional<T> answer = probe();
    // The answer is stored while the claim is still held, so a thread woken by the release finds
    // it and need not probe again.
    if (answer) {
        if constexpr (std::is_same_v<T, ProbeSummary>)
            cache.put_summary(*key, *answer);
        else
            cache.put_duration(*key, *answer);
    }
    return answer;
}

}  // namespace

std::optional<ProbeSummary> ffprobe_info(const AppContext& ctx, const QString& path, ProbeStop stop, ProbeNeed need,
                                         QString* failure)
{
    // `need` is not part of the key: a caller that needs the answer now may find the look-ahead
    // probing the same file, and then waits for that probe at its low priority.
    return probe_once<ProbeSummary>(ctx, path, ProbeCache::Kind::Summary, stop,
                                    [&] { return summary_probe(ctx, path, stop, need, failure); });
}

std::optional<double> get_video_duration(const AppContext& ctx, const QString& path, ProbeStop stop, ProbeNeed need)
{
    return probe_once<double>(ctx, path, ProbeCache::Kind::Duration, stop,
                              [&] { return duration_probe(ctx, path, stop, need); });
}

std::optional<double> known_video_duration(const AppContext& ctx, const QString& path)
{
    // The key is made from the file's present state, so a file changed since its probe has no
    // known duration. A probe still running is not waited for.
    const auto key = ProbeCache::key_of(path, ctx.tools.ffprobe);
    return key ? program_probe_cache().duration(*key) : std::nullopt;
}

namespace {

// A number from ffprobe's JSON, given as decimal text or as a number.
std::optional<double> number_of(const QJsonValue& value)
{
    // Unlike whole_number, a missing or null value gives nothing here and not 0, so that callers
    // can go on to their next source of a length.
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// "HH:MM:SS.fffffffff", as Matroska's DURATION tag gives a stream's length.
std::optional<double> clock_seconds(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    bool h_ok = false, m_ok = false, s_ok = false;
    const int hours = parts[0].toInt(&h_ok);
    const int minutes = parts[1].toInt(&m_ok);
    const double seconds = parts[2].toDouble(&s_ok);
    // "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5 seconds, while "00:75:00" is refused for its
    // minutes. Hours have no upper bound, since this is a length and not a time of day.
    if (!h_ok || !m_ok || !s_ok || hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds >= 60)
        return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

}  // namespace

std::optional<double> stream_seconds(const QJsonObject& stream)
{
    // A length of nothing is what a muxer that never finished leaves behind, not a length.
    const auto given = [](std::optional<double> s) { return s && std::isfinite(*s) && *s > 0 ? s : std::nullopt; };
    // A stream's own `duration` comes before its tags; one that is zero, negative or not finite is
    // treated as absent and the tags are tried.
    if (const auto own = given(number_of(stream.value(QLatin1String("duration")))))
        return own;
    const QJsonObject tags = stream.value(QLatin1String("tags")).toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        // Letter case is ignored, so "Duration-eng" matches through the "DURATION-" prefix. A
        // matching tag that is malformed or zero does not end the search; the next one may still
        // serve.
        const QString key = it.key().toUpper();
        if (key == QLatin1String("DURATION") || key.startsWith(QLatin1String("DURATION-")))
            if (const auto tagged = given(clock_seconds(it.value().toString())))
                return tagged;
    }
    return std::nullopt;
}

QJsonObject main_video_stream(const QJsonObject& probe)
{
    for (const QJsonValue& value : probe.value(QLatin1String("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QLatin1String("codec_type")).toString() != QLatin1String("video"))
            continue;
        // The flag is accepted as the number 1 or the text "1". When the probe gives no
        // disposition both tests fail, and the stream counts as real video.
        const QJsonValue picture =
            stream.value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic"));
        if (picture.toInt() == 1 || picture.toString() == QLatin1String("1"))
            continue;
        return stream;
    }
    return {};
}

MediaLength video_length(const QJsonObject& probe)
{
    MediaLength length;
    const QJsonObject video = main_video_stream(probe);
    if (!video.isEmpty())
        length.seconds = stream_seconds(video);
    // Must be set before the fallback below, which fills the same field from the container.
    length.from_video = length.seconds.has_value();
    if (!length.seconds) {
        const auto container =
            number_of(probe.value(QLatin1String("format")).toObject().value(QLatin1String("duration")));
        // Zero is accepted here, though not from a stream. A stream of "0.000000" in a container
        // of "12.5" gives 12.5 with `from_video` false; with a container of "0" the result is 0
        // and not empty.
        if (container && std::isfinite(*container) && *container >= 0)
            length.seconds = container;
    }
    return length;
}

QJsonObject ffprobe_full_info(const AppContext& ctx, const QString& path, ProbeStop stop)
{
    const ChildResult r =
        run_child(ctx.tools.ffprobe, {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", path},
                  probe_options(ctx, ctx.limits.full_probe_ms, stop));
    // No reason is logged, and the probe runs anew on each call. Callers recognise a failure by
    // the empty object.
    if (!r.started || r.timed_out || r.stopped)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(r.output);
    return doc.isObject() ? doc.object() : QJsonObject();
}

QVariantMap quick_summary(const std::optional<ProbeSummary>& summary)
{
    const QString unknown = QStringLiteral("?");
    // The same four keys are present with or without a summary, so readers of the map need not
    // check for them.
    if (!summary)
        return {{"codec", unknown}, {"res", "?x?"}, {"bitrate_k", unknown}, {"format", unknown}};
    const ProbeSummary& s = *summary;
    // A bit rate of 5250999 becomes 5250, the division dropping the rest, and 0, meaning not
    // known, becomes "?". Of a format list such as "mov,mp4,m4a" the first name, "mov", is kept.
    return {
        {"codec", s.codec},
        {"res", QStringLiteral("%1x%2").arg(s.width).arg(s.height)},
        {"bitrate_k", s.bitrate ? QVariant(s.bitrate / 1000) : QVariant(unknown)},
        {"format", s.format.section(QLatin1Char(','), 0, 0)},
    };
}

QVariantMap _probe_quick(const AppContext& ctx, const QString& path, ProbeNeed need)
{
    return quick_summary(ffprobe_info(ctx, path, ProbeStop::OnShutdown, need));
}

}  // namespace korva
