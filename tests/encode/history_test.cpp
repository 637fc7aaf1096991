/*
 * Checks the text a run writes about its finished files: sizes, running statistics, the entry for
 * one file, the closing lines and the end-of-run status. Apart from the size test, the tests set
 * up RunState and settings in a test::TestContext, call a function with it, and compare the
 * returned text or what the view recorded. Hand-written probe JSON goes straight to
 * history_detail_lines, so exact bit rates can be expected. _record_history_and_stats runs on real
 * clips, where rates and sizes depend on the encoder and only the line beginnings are compared.
 */
#include "encode/history.h"
#include "media/child_process.h"
#include "media/probe.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

TEST(FormatSize, UsesBinaryStepsAndTwoDecimals)
{
    // The unit is picked before rounding and by magnitude, so the sign survives: -2048 / 1024
    // gives -2.00 KB. 1024 * 1024 - 1 bytes is 1023.999 KB, still under 1024, so it stays in KB
    // although two decimals print it as 1024.00.
    struct Case {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1536, "1.50 KB"},
        {-2048, "-2.00 KB"},
        {1024 * 1024 - 1, "1024.00 KB"},
        {1024LL * 1024 * 1024 * 5, "5.00 GB"},
        {1024LL * 1024 * 1024 * 1024 * 1024 * 3, "3.00 PB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(Statistics, ShowCountsSizesAndSavings)
{
    test::TestContext t;
    RunState& r = t.ctx.run;
    EXPECT_EQ(stats_text(t.ctx),
              "🗂️ Total Files Encoded: 0/0\n⏭️ Total Skipped Files: 0\n💾 Total Original Size: 0.00 B\n"
              "📦 Total Final Size: 0.00 B\n✅ Total Savings: 0.00 B (0.00%)\n");
    // Skipped files leave the denominator: 5 - 1 = 4, hence 3/4. The saving is original minus
    // final, 2048 - 3072 = -1024 bytes, and its share is taken of the original, -1024 / 2048 = -50
    // %.
    r.total_videos = 5;
    r.completed_videos = 3;
    r.skipped_files = 1;
    r.original_size_total = 2048;
    r.final_size_total = 3072;  // larger outputs: a negative saving
    EXPECT_EQ(stats_text(t.ctx),
              "🗂️ Total Files Encoded: 3/4\n⏭️ Total Skipped Files: 1\n💾 Total Original Size: 2.00 KB\n"
              "📦 Total Final Size: 3.00 KB\n✅ Total Savings: -1.00 KB (-50.00%)\n");
    // The final total is still 3072, so this is a non-zero saving over a zero original; the share
    // falls back to 0.00.
    r.original_size_total = 0;
    EXPECT_TRUE(stats_text(t.ctx).endsWith("(0.00%)\n"));
}

TEST(HistoryEntry, ComparesSourceAndARealOutput)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString src = test::make_clip(dir.path(), "source.mkv", 1.0, "96x64");
    // An output with three subtitle streams: two tagged eng, one untagged.
    QFile srt(dir.filePath("s.srt"));
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    srt.write("1\n00:00:00,000 --> 00:00:00,500\nhello\n");
    srt.close();
    const QString out = dir.filePath("out.mkv");
    // The one subtitle file is opened as inputs 1 to 3, and each -map adds its stream. Video and
    // audio are copied, so codec and resolution must read the same on both sides of the arrow.
    ASSERT_TRUE(run_child(test::ffmpeg(), {"-v",
                                           "error",
                                           "-i",
                                           src,
                                           "-i",
                                           srt.fileName(),
                                           "-i",
                                           srt.fileName(),
                                           "-i",
                                           srt.fileName(),
                                           "-map",
                                           "0",
                                           "-map",
                                           "1",
                                           "-map",
                                           "2",
                                           "-map",
                                           "3",
                                           "-c:v",
                                           "copy",
                                           "-c:a",
                                           "copy",
                                           "-c:s",
                                           "srt",
                                           "-metadata:s:s:0",
                                           "language=eng",
                                           "-metadata:s:s:1",
                                           "language=eng",
                                           out})
                    .ok());
    // The right side of the Format line does not come from the probe: the JSON further down names
    // no container and still yields mp4. The setting therefore has to agree with out.mkv.
    t.ctx.settings.output_format.set("mkv");
    // The call reports the completed count as it finds it and does not raise it: 1 of 2 gives 50.0
    // progress and 1/2 in the statistics.
    t.ctx.run.total_videos = 2;
    t.ctx.run.completed_videos = 1;
    _record_history_and_stats(t.ctx, src, out, QFileInfo(src).size());
    const QStringList h = t.view.history();
    ASSERT_GE(h.size(), 9);
    EXPECT_EQ(h[0], "source.mkv:");
    EXPECT_TRUE(h[1].startsWith("  Size: ")) << h[1].toStdString();
    EXPECT_EQ(h[2], "  Format: mkv → mkv");
    EXPECT_EQ(h[3], "  Codec: h264 → h264");
    EXPECT_EQ(h[4], "  Resolution: 96x64 → 96x64");
    EXPECT_TRUE(h[5].startsWith("  Bitrate: ")) << h[5].toStdString();
    EXPECT_TRUE(h[6].startsWith("  Audio: aac @ ")) << h[6].toStdString();
    EXPECT_TRUE(h[6].endsWith("kbps 1ch")) << h[6].toStdString();
    // Languages follow stream order with duplicates kept; the stream without a language tag shows
    // as und.
    EXPECT_EQ(h[7], "  Subtitles: 3 stream(s) [eng, eng, und]");
    EXPECT_EQ(h[8], "");
    EXPECT_EQ(t.ctx.run.final_size_total, QFileInfo(out).size());
    EXPECT_EQ(t.view.total_progress().back(), 50.0);
    EXPECT_TRUE(t.view.stats().startsWith("🗂️ Total Files Encoded: 1/2"));
}

TEST(HistoryEntry, ReusedProbesGiveTheSameEntryAsFreshOnes)
{
    QTemporaryDir dir;
    const QString src = test::make_clip(dir.path(), "source.mp4", 1.0, "96x64");
    const QString out = dir.filePath("out.mkv");
    ASSERT_TRUE(run_child(test::ffmpeg(), {"-v", "error", "-i", src, "-c", "copy", out}).ok());
    // The script appends one line to the starts file and then becomes the real ffprobe with the
    // same arguments, so the line count is the number of probes started.
    const QString counter = test::write_script(
        dir.path(), "counting-ffprobe",
        QStringLiteral("echo x >> '%1/starts'\nexec '%2' \"$@\"\n").arg(dir.path(), test::ffprobe()));

    test::TestContext fresh;
    _record_history_and_stats(fresh.ctx, src, out, QFileInfo(src).size(), OutputExpectation::lasting(1.0));

    test::TestContext reused;
    reused.ctx.tools.ffprobe = counter;
    ASSERT_TRUE(ffprobe_info(reused.ctx, src));  // as the snapshot and the encode took it
    // Counted after the source probe above, so that one is left out. Probing the source again
    // during the call would make the difference 2.
    const int before = test::read_all(dir.filePath("starts")).count('\n');
    const OutputCheck check =
        _record_history_and_stats(reused.ctx, src, out, QFileInfo(src).size(), OutputExpectation::lasting(1.0));
    EXPECT_EQ(test::read_all(dir.filePath("starts")).count('\n') - before, 1) << "only the output is probed";
    EXPECT_EQ(reused.view.history(), fresh.view.history());
    EXPECT_TRUE(check.verified);
}

TEST(HistoryEntry, ReportsRemovedAudioAndUnreadableValues)
{
    test::TestContext t;
    // Bit rates are in bits per second and shown divided by 1000, so 2000000 reads 2000 kbps. From
    // the list of container names the entry shows mp4.
    const ProbeSummary src{"h264", 640, 360, 2000000, "mov,mp4,m4a", "yuv420p"};
    const QJsonObject no_audio = QJsonDocument::fromJson(R"({"streams":[{"codec_type":"video","codec_name":"hevc",
        "width":320,"height":180,"bit_rate":"700000"}],"format":{"bit_rate":"800000"}})")
                                     .object();
    QString error;
    // The video stream's own 700000 wins over the container's 800000. The missing audio stream
    // reads as Removed although the test has not set remove_audio.
    const QStringList lines = history_detail_lines(t.ctx, src, no_audio, HistoryStyle::Queue, &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(lines, (QStringList{"  Format: mp4 → mp4", "  Codec: h264 → hevc", "  Resolution: 640x360 → 320x180",
                                  "  Bitrate: 2000 kbps → 700 kbps", "  Audio: Removed", "  Subtitles: None"}));

    // No audio bit rate: the folder run derives it from the container, the queue does not.
    const QJsonObject audio_no_rate = QJsonDocument::fromJson(R"({"streams":[{"codec_type":"video","bit_rate":"700000"},
        {"codec_type":"audio","codec_name":"aac","channels":2}],"format":{"bit_rate":"828000"}})")
                                          .object();
    EXPECT_EQ(history_detail_lines(t.ctx, src, audio_no_rate, HistoryStyle::Queue, &error).at(4),
              "  Audio: aac @ Unknown kbps 2ch");
    // What the container rate leaves after the video is taken as audio: 828000 - 700000 = 128000,
    // or 128 kbps.
    EXPECT_EQ(history_detail_lines(t.ctx, src, audio_no_rate, HistoryStyle::Batch, &error).at(4),
              "  Audio: aac @ 128 kbps 2ch");
    // The setting overrides the probe: the JSON still lists an aac stream.
    t.ctx.settings.remove_audio.set(true);
    EXPECT_EQ(history_detail_lines(t.ctx, src, audio_no_rate, HistoryStyle::Queue, &error).at(4), "  Audio: Removed");

    EXPECT_TRUE(error.isEmpty());
    // A value that cannot be read ends the lines there; those made before it stay.
    const QJsonObject bad =
        QJsonDocument::fromJson(R"({"streams":[{"codec_type":"video","bit_rate":"fast"}]})").object();
    // Absent codec and size only turn into placeholders; a bit rate that is present but not a
    // number stops the work. Lines are made in a fixed order, so the first three remain.
    EXPECT_EQ(history_detail_lines(t.ctx, src, bad, HistoryStyle::Queue, &error),
              (QStringList{"  Format: mp4 → mp4", "  Codec: h264 → Unknown", "  Resolution: 640x360 → ?x?"}));
    EXPECT_EQ(error, "the output video bit rate is not a whole number");
    error.clear();
    t.ctx.settings.remove_audio.set(false);
    const QJsonObject bad_audio = QJsonDocument::fromJson(R"({"streams":[{"codec_type":"video","bit_rate":"700000"},
        {"codec_type":"audio","codec_name":"aac","bit_rate":"N/A","channels":2}]})")
                                      .object();
    EXPECT_EQ(history_detail_lines(t.ctx, src, bad_audio, HistoryStyle::Queue, &error),
              (QStringList{"  Format: mp4 → mp4", "  Codec: h264 → Unknown", "  Resolution: 640x360 → ?x?",
                           "  Bitrate: 2000 kbps → 700 kbps"}));
    // The absent rate above gave Unknown kbps. Here the text N/A is present and counts as
    // unreadable, so the audio and subtitle lines are both lost.
    EXPECT_EQ(error, "the output audio bit rate is not a whole number");
    // A source that can no longer be probed.
    EXPECT_EQ(history_detail_lines(t.ctx, std::nullopt, no_audio, HistoryStyle::Queue, &error).mid(0, 4),
              (QStringList{"  Format: Unknown → mp4", "  Codec: Unknown → hevc", "  Resolution: ?x? → 320x180",
                           "  Bitrate: Unknown kbps → 700 kbps"}));
}

TEST(HistoryEntry, AnUnreadableOutputValueKeepsTheLinesBeforeIt)
{
    // The awk filter below arms itself at the audio stream's codec_type line, rewrites the next
    // bit_rate line and disarms, so other rates stay readable. Source and output both go through
    // this script, but only the output's altered audio rate shows in the entry.
    test::TestContext t;
    QTemporaryDir dir;
    const QString src = test::make_clip(dir.path(), "source.mp4");
    const QString out = test::make_clip(dir.path(), "out.mp4");
    // The real ffprobe, with the audio stream's bit rate turned into "N/A".
    t.ctx.tools.ffprobe = test::write_script(
        dir.path(), "ffprobe",
        QStringLiteral(
            "\"%1\" \"$@\" | awk '/\"codec_type\": \"audio\"/ { audio = 1 }\n"
            "audio && /\"bit_rate\":/ { sub(/\"bit_rate\": \"[0-9]+\"/, \"\\\"bit_rate\\\": \\\"N/A\\\"\"); audio = 0 }\n"
            "{ print }'\n")
            .arg(test::ffprobe()));
    _record_history_and_stats(t.ctx, src, out, QFileInfo(src).size());
    const QStringList h = t.view.history();
    // Name, size, four detail lines, the warning and the closing blank make eight; the warning
    // stands where the audio and subtitle lines would be.
    ASSERT_EQ(h.size(), 8) << h.join('\n').toStdString();
    EXPECT_EQ(h[0], "source.mp4:");
    EXPECT_TRUE(h[1].startsWith("  Size: "));
    EXPECT_EQ(h[2], "  Format: mp4 → mp4");
    EXPECT_EQ(h[3], "  Codec: h264 → h264");
    EXPECT_EQ(h[4], "  Resolution: 64x64 → 64x64");
    EXPECT_TRUE(h[5].startsWith("  Bitrate: ")) << h[5].toStdString();
    EXPECT_EQ(h[6], "⚠️ Failed to probe output file: the output audio bit rate is not a whole number");
    EXPECT_EQ(h[7], "");
}

TEST(ClosingLines, ShowSavingsWhenAllDoneAndSkippedTotals)
{
    test::TestContext t;
    RunState& r = t.ctx.run;
    // With 3 of 3 completed the savings line appears: 4096 - 1024 = 3072 bytes, or 3.00 KB. The
    // skipped block has its own leading empty line and shows 1536 bytes as 1.50 KB.
    r.total_videos = 3;
    r.completed_videos = 3;
    r.original_size_total = 4096;
    r.final_size_total = 1024;
    r.skipped_files = 1;
    r.skipped_size_total = 1536;
    write_closing_lines(t.ctx);
    EXPECT_EQ(t.view.history(),
              (QStringList{"", "💾 Total Savings: 3.00 KB", "", "⏭ Skipped Files: 1", "🚫 Skipped Total Size: 1.50 KB"}));
    test::TestContext partial;
    partial.ctx.run.total_videos = 2;
    partial.ctx.run.completed_videos = 1;
    write_closing_lines(partial.ctx);
    EXPECT_TRUE(partial.view.history().isEmpty());
}

TEST(MarkFileComplete, AnnouncesTheEndOfTheFolderRun)
{
    // Each call raises the completed count by one. The first, 1 of 2, just resets the current file
    // line; the second reaches total_videos and announces the end.
    test::TestContext t;
    t.ctx.run.total_videos = 2;
    mark_file_complete(t.ctx);
    EXPECT_EQ(t.view.current_file(), "No file encoding yet.");
    EXPECT_TRUE(t.view.status().isEmpty());
    mark_file_complete(t.ctx);
    EXPECT_EQ(t.view.status(), QStringList{"🎉 All done."});
    EXPECT_EQ(t.view.current_file(), "Encoding complete.");
}
