/*
 * Turns the run's counters and the probes of source and output into the text of the statistics
 * pane, the progress bar and the history. A queue item enters through `_record_history_and_stats`,
 * which adds its size to the totals before the shared entry writer runs, because that writer ends
 * by redrawing the statistics from those totals. The entry writer probes the output once and uses
 * the result both for the comparison lines and for the check it returns. Entries are built in full
 * before they are shown, so files finishing together do not interleave their lines.
 */
#include "encode/history.h"

#include "core/app_context.h"
#include "core/option_tables.h"
#include "media/probe.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <mutex>

namespace korva {

QString format_size(qint64 bytes)
{
    const bool negative = bytes < 0;
    // The sign is set aside so that the size comparison works on the magnitude; savings are
    // negative when outputs grew. 1536 is not below 1024, becomes 1.5 and gives "1.50 KB", and
    // -1536 gives "-1.50 KB".
    double value = std::fabs(static_cast<double>(bytes));
    const QString sign = negative ? QStringLiteral("-") : QString();
    for (const char* unit : {"B", "KB", "MB", "GB", "TB"}) {
        if (value < 1024)
            return sign + QString::number(value, 'f', 2) + QLatin1Char(' ') + QLatin1String(unit);
        value /= 1024;
    }
    // Reached after five divisions. PB is the last unit, so larger values simply show a bigger
    // number.
    return sign + QString::number(value, 'f', 2) + QStringLiteral(" PB");
}

QString stats_text(const AppContext& ctx)
{
    const RunState& r = ctx.run;
    const qint64 original = r.original_size_total;
    const qint64 saved = original - r.final_size_total;
    // With no original size yet the share is 0 rather than a division by zero. An original of 1000
    // and a final size of 250 give 75.00; outputs larger than their sources give a negative share.
    const double percent = original ? static_cast<double>(saved) / static_cast<double>(original) * 100.0 : 0.0;
    // Skipped files leave the denominator: with 10 videos, 3 of them skipped and 5 done, the first
    // line ends in 5/7. A folder run counts `encoded_videos` there, any other run
    // `completed_videos`.
    return QStringList{
               QStringLiteral("🗂️ Total Files Encoded: %1/%2")
                   .arg(r.folder_run ? r.encoded_videos.load() : r.completed_videos.load())
                   .arg(r.total_videos - r.skipped_files),
               QStringLiteral("⏭️ Total Skipped Files: %1").arg(r.skipped_files.load()),
               QStringLiteral("💾 Total Original Size: %1").arg(format_size(original)),
               QStringLiteral("📦 Total Final Size: %1").arg(format_size(r.final_size_total)),
               QStringLiteral("✅ Total Savings: %1 (%2%)").arg(format_size(saved), QString::number(percent, 'f', 2)),
           }
               .join(QLatin1Char('\n')) +
           QLatin1Char('\n');
}

void update_stats_tab(AppContext& ctx)
{
    ctx.view().set_stats_text(stats_text(ctx));
}

void update_total_progress(AppContext& ctx)
{
    // At least 1, so an empty run shows 0% instead of dividing by zero. The division drops the
    // fraction: 2 of 3 shows 66%, and 100% appears only when every video is counted.
    const qint64 total = std::max<qint64>(1, ctx.run.total_videos);
    const qint64 percent = ctx.run.completed_videos * 100 / total;
    ctx.view().set_total_progress(static_cast<double>(percent), QStringLiteral("%1%").arg(percent));
}

void mark_file_complete(AppContext& ctx)
{
    // Counted before the comparison below, so the last file sees both numbers equal and its
    // closing text replaces the idle text just set. The total bar is not touched here;
    // `update_total_progress` has to be called for that.
    ctx.run.completed_videos += 1;
    ctx.view().set_progress(0, QStringLiteral("0%"));
    ctx.view().set_current_file(QStringLiteral("No file encoding yet."));
    if (ctx.run.completed_videos == ctx.run.total_videos) {
        ctx.log(QStringLiteral("🎉 All done."));
        ctx.view().set_current_file(QStringLiteral("Encoding complete."));
    }
}

namespace {

// A whole number from ffprobe's JSON (numbers or decimal text); nothing when
// missing, an error when present but not a whole number.
struct Whole {
    // Empty with `bad` false means the value was absent, which callers show as unknown; empty with
    // `bad` true makes them end the entry's lines.
    std::optional<qint64> value;
    bool bad = false;
};

Whole read_whole(const QJsonObject& obj, const char* key)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    bool ok = false;
    qint64 n = 0;
    // ffprobe writes bit rates as text and channel counts as numbers, so both forms are read.
    // "128000" and 2 pass; 29.5 and "N/A" are marked bad.
    if (v.isDouble()) {
        const double d = v.toDouble();
        ok = d == std::floor(d);
        n = static_cast<qint64>(d);
    } else {
        n = v.toString().trimmed().toLongLong(&ok);
    }
    if (!ok)
        return {std::nullopt, true};
    return {n, false};
}

QString text_or(const QJsonObject& obj, const char* key, const QString& fallback)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    // Fifteen significant digits keep a width of 1920 as "1920"; the default of six would turn a
    // number such as 1234567 into exponent form. Text that is present but empty is returned as it
    // is, without the fallback.
    return v.isDouble() ? QString::number(v.toDouble(), 'g', 15) : v.toString();
}

}  // namespace

QStringList history_detail_lines(const AppContext& ctx, const std::optional<ProbeSummary>& source,
                                 const QJsonObject& output_probe, HistoryStyle style, QString* error)
{
    // The default summary only spares the code below an optional; its zeros are not printed, since
    // each use tests `source` first.
    const ProbeSummary src = source.value_or(ProbeSummary{});
    QJsonObject video, audio;
    QList<QJsonObject> subtitles;
    for (const QJsonValue& s : output_probe.value(QLatin1String("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        const QString type = stream.value(QLatin1String("codec_type")).toString();
        // The first video and the first audio stream are the ones compared; an empty object means
        // none was found yet. Subtitle streams are all kept, because their languages are listed.
        if (type == QLatin1String("video") && video.isEmpty())
            video = stream;
        else if (type == QLatin1String("audio") && audio.isEmpty())
            audio = stream;
        else if (type == QLatin1String("subtitle"))
            subtitles << stream;
    }
    const QJsonObject format = output_probe.value(QLatin1String("format")).toObject();

    QStringList lines;
    // The lines made so far stay; only the rest is given up.
    auto bad = [error, &lines](const QString& what) {
        if (error)
            *error = what + QStringLiteral(" is not a whole number");
        // Returns a copy of the lines as they stand, so callers can pass the result straight on.
        return lines;
    };

    // ffprobe can name several formats for one container, as in "mov,mp4,m4a"; only the first name
    // is looked up.
    const QString src_format =
        source ? container_alias(src.format.section(QLatin1Char(','), 0, 0)) : QStringLiteral("Unknown");
    lines << QStringLiteral("  Format: %1 → %2").arg(src_format, ctx.settings.output_format.get());
    // A source that can no longer be probed shows "Unknown" and "?" rather than zeros.
    const QString src_codec = source && !src.codec.isEmpty() ? src.codec : QStringLiteral("Unknown");
    const QString src_res = source ? QStringLiteral("%1x%2").arg(src.width).arg(src.height) : QStringLiteral("?x?");
    const QString src_rate = source ? QString::number(src.bitrate / 1000) : QStringLiteral("Unknown");
    lines << QStringLiteral("  Codec: %1 → %2").arg(src_codec, text_or(video, "codec_name", QStringLiteral("Unknown")));
    lines << QStringLiteral("  Resolution: %1 → %2x%3")
                 .arg(src_res, text_or(video, "width", QStringLiteral("?")),
                      text_or(video, "height", QStringLiteral("?")));

    // Read after the first three lines are made, so an unreadable rate still leaves Format, Codec
    // and Resolution in the entry. An unreadable container rate ends the lines even when the video
    // rate is fine.
    const Whole video_rate = read_whole(video, "bit_rate");
    const Whole container_rate = read_whole(format, "bit_rate");
    if (video_rate.bad)
        return bad(QStringLiteral("the output video bit rate"));
    if (container_rate.bad)
        return bad(QStringLiteral("the output bit rate"));
    QString after_rate = QStringLiteral("Unknown");
    // Some containers, Matroska among them, often carry no rate per stream. The rate of the whole
    // file then stands in, which includes the audio.
    if (video_rate.value)
        after_rate = QString::number(*video_rate.value / 1000);
    else if (container_rate.value)
        after_rate = QString::number(*container_rate.value / 1000);
    lines << QStringLiteral("  Bitrate: %1 kbps → %2 kbps").arg(src_rate, after_rate);

    if (ctx.settings.remove_audio.get() || audio.isEmpty()) {
        lines << QStringLiteral("  Audio: Removed");
    } else {
        const Whole audio_rate = read_whole(audio, "bit_rate");
        const Whole channels = read_whole(audio, "channels");
        if (audio_rate.bad)
            return bad(QStringLiteral("the output audio bit rate"));
        if (channels.bad)
            return bad(QStringLiteral("the output channel count"));
        QString rate = QStringLiteral("Unknown");
        if (audio_rate.value) {
            rate = QString::number(*audio_rate.value / 1000);
        } else if (style == HistoryStyle::Batch) {
            // A batch entry estimates a missing audio rate as what the video leaves of the whole:
            // 2628000 less 2500000 gives 128 kbps. Container overhead is part of that figure. When
            // the video rate is not below the whole, the rate stays "Unknown".
            const qint64 whole = container_rate.value.value_or(0);
            const qint64 vid = video_rate.value.value_or(0);
            if (whole > vid)
                rate = QString::number((whole - vid) / 1000);
        }
        lines << QStringLiteral("  Audio: %1 @ %2 kbps %3ch")
                     .arg(text_or(audio, "codec_name", QStringLiteral("Unknown")), rate,
                          channels.value ? QString::number(*channels.value) : QStringLiteral("Unknown"));
    }

    if (subtitles.isEmpty()) {
        lines << QStringLiteral("  Subtitles: None");
    } else {
        QStringList languages;
        for (const QJsonObject& s : subtitles) {
            const QString lang = s.value(QLatin1String("tags")).toObject().value(QLatin1String("language")).toString();
            // "und" is the ISO 639 code for an undetermined language; it keeps one item in the
            // list for each stream.
            languages << (lang.isEmpty() ? QStringLiteral("und") : lang);
        }
        lines << QStringLiteral("  Subtitles: %1 stream(s) [%2]")
                     .arg(subtitles.size())
                     .arg(languages.join(QStringLiteral(", ")));
    }
    return lines;
}

OutputCheck write_history_entry(AppContext& ctx, const QString& source, const QString& output, qint64 source_size,
                                qint64 output_size, HistoryStyle style, const OutputExpectation& expected)
{
    // Gathered first and written in one go: entries of files that finish at
    // the same time never mix.
    QStringList entry{QFileInfo(source).fileName() + QLatin1Char(':'),
                      QStringLiteral("  Size: %1 → %2").arg(format_size(source_size), format_size(output_size))};
    const QJsonObject full = ffprobe_full_info(ctx, output);
    if (style == HistoryStyle::Batch)
        ctx.debug(QStringLiteral("converted_info = %1")
                      .arg(QString::fromUtf8(QJsonDocument(full).toJson(QJsonDocument::Compact))));
    // Stays empty unless a value was unreadable, which is how the next step knows to add its
    // warning below the lines that were made.
    QString error;
    entry << history_detail_lines(ctx, ffprobe_info(ctx, source), full, style, &error);
    if (!error.isEmpty())
        entry << QStringLiteral("⚠️ Failed to probe output file: %1").arg(error);
    // The same probe tells whether the output is whole.
    const OutputCheck check = verify_output(ctx, output, full, expected);
    const QString warning = short_output_warning(check, QFileInfo(source).fileName());
    if (!warning.isEmpty()) {
        ctx.log(warning);
        entry << warning;
    }
    entry << QString();
    {
        // One lock shared by all calls, held only while the lines are appended; the slow probes
        // above run outside it and can overlap.
        static std::mutex writing;
        std::lock_guard lock(writing);
        for (const QString& line : entry)
            ctx.view().append_history(line);
    }
    // Shows the totals as they are now, so a caller has to add this file's output size before
    // calling.
    update_stats_tab(ctx);
    return check;
}

OutputCheck _record_history_and_stats(AppContext& ctx, const QString& source, const QString& output, qint64 source_size,
                                      const OutputExpectation& expected)
{
    const QFileInfo out_info(output);
    // An output that does not exist counts as 0 bytes, and the entry is still written.
    const qint64 output_size = out_info.exists() ? out_info.size() : 0;
    ctx.run.final_size_total += output_size;
    update_total_progress(ctx);
    return write_history_entry(ctx, source, output, source_size, output_size, HistoryStyle::Queue, expected);
}

void write_closing_lines(AppContext& ctx)
{
    RunView& view = ctx.view();
    const RunState& r = ctx.run;
    // The savings line appears only when every video was completed; a run that ended early leaves
    // it out. The skipped lines below do not depend on this.
    if (r.completed_videos == r.total_videos) {
        view.append_history(QString());
        view.append_history(
            QStringLiteral("💾 Total Savings: %1").arg(format_size(r.original_size_total - r.final_size_total)));
    }
    if (r.skipped_files > 0) {
        view.append_history(QString());
        view.append_history(QStringLiteral("⏭ Skipped Files: %1").arg(r.skipped_files.load()));
        view.append_history(QStringLiteral("🚫 Skipped Total Size: %1").arg(format_size(r.skipped_size_total)));
    }
}

}  // namespace korva
