// Every choice the format table allows makes a file that readers which did not
// make it (GStreamer's demuxers and decoders) take as what was chosen: codec,
// size, frame count at the chosen rate, a pixel format players decode, the audio
// and the subtitles.
#include "encode/batch_run.h"
#include "encode/format_rules.h"
#include "media/child_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

namespace {

QString gst_tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// What GStreamer reads in a file: its streams' descriptions and the decoded video.
struct GstReading {
    QString streams;  // gst-discoverer-1.0 -v, whole
    int frames = -1;  // video frames decodebin gave, -1 when decoding failed
    QString decoded;  // the decoded video's caps
};

GstReading read_with_gstreamer(const QString& file)
{
    GstReading reading;
    ChildOptions options;
    options.timeout_ms = 60000;
    const ChildResult found = run_child(gst_tool("gst-discoverer-1.0"), {"-v", file}, options);
    reading.streams = QString::fromUtf8(found.output);
    const ChildResult decoded = run_child(gst_tool("gst-launch-1.0"),
                                          {"filesrc", "location=" + file, "!", "decodebin", "!", "video/x-raw", "!",
                                           "fakesink", "silent=false", "-v"},
                                          options);
    if (decoded.ok()) {
        const QString text = QString::fromUtf8(decoded.output);
        reading.frames = static_cast<int>(text.count(QStringLiteral("last-message = chain")));
        const QRegularExpressionMatch caps =
            QRegularExpression("caps=\\(GstCaps\\)\"(video/x-raw[^\"]*)\"").match(text);
        reading.decoded = caps.captured(1).remove('\\');  // gst-launch escapes the caps it prints
    }
    return reading;
}

// Whether the discoverer found a stream of `kind` ("video", "audio") with these caps (streams come in any order).
bool has_stream(const GstReading& reading, const QString& kind, const QString& caps)
{
    return QRegularExpression(kind + " #\\d+: " + QRegularExpression::escape(caps)).match(reading.streams).hasMatch();
}

// The caps GStreamer gives each codec's stream.
QString gst_caps(const QString& codec)
{
    if (codec == "h264")
        return "video/x-h264";
    if (codec == "hevc")
        return "video/x-h265";
    if (codec == "av1")
        return "video/x-av1";
    if (codec == "vp9")
        return "video/x-vp9";
    if (codec == "aac" || codec == "copy")  // the source's sound is AAC
        return "audio/mpeg, mpegversion=(int)4";
    if (codec == "mp3")
        return "audio/mpeg, mpegversion=(int)1";
    if (codec == "opus")
        return "audio/x-opus";
    return "?";
}

QString encoder_of(const QString& codec)
{
    if (codec == "h264")
        return "libx264";
    if (codec == "hevc")
        return "libx265";
    if (codec == "av1")
        return "libsvtav1";
    return "libvpx-vp9";
}

struct Row {
    QString format, encoder, audio;
    bool subtitles = false;
    QString source = "64x64";     // the source's size
    QString pix_fmt = "yuv420p";  // and pixel format
    QString expected_size = "64x64";
    QString decoded_format = "I420";  // what players decode: 4:2:0, 8 bits unless told
};

class PlayableOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (gst_tool("gst-discoverer-1.0").isEmpty() || gst_tool("gst-launch-1.0").isEmpty())
            FAIL() << "GStreamer's tools are missing: ./setup test installs them";
    }

    // Encodes a one-second clip at 25 fps with the row's choices at 30 fps, and
    // checks what GStreamer reads in the output.
    void check(const Row& row)
    {
        SCOPED_TRACE((row.format + " " + row.encoder + " " + row.audio + (row.subtitles ? " subtitles" : "") + " " +
                      row.source + " " + row.pix_fmt)
                         .toStdString());
        QTemporaryDir dir;
        const QString clip = dir.filePath("src/clip.mp4");
        QDir().mkpath(dir.filePath("src"));
        const ChildResult made =
            run_child(test::ffmpeg(), {"-v",
                                       "error",
                                       "-y",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       QStringLiteral("testsrc=size=%1:rate=25:duration=1").arg(row.source),
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=duration=1",
                                       "-c:v",
                                       "libx264",
                                       "-preset",
                                       "ultrafast",
                                       "-pix_fmt",
                                       row.pix_fmt,
                                       "-c:a",
                                       "aac",
                                       "-shortest",
                                       clip});
        ASSERT_TRUE(made.ok()) << made.output.toStdString();
        if (row.subtitles)
            test::write_file(dir.filePath("src/clip.srt"), "1\n00:00:00,000 --> 00:00:00,800\nHello\n");

        test::TestContext t;
        JobSettings& s = t.ctx.settings;
        s.output_format.set(row.format);
        s.encoder.set(row.encoder);
        s.preset.set("ultrafast");
        s.audio_codec.set(row.audio);
        s.framerate.set("30");
        s.subtitle_mode.set(row.subtitles ? "embed" : "none");
        s.dest_folder.set(dir.filePath("out"));
        ASSERT_EQ(combination_problem(s), QString());
        ASSERT_TRUE(encode_found_files(t.ctx, {clip}));
        const std::vector<FileResult> results = t.ctx.folder_results.results();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(results[0].outcome, Outcome::Done) << t.view.status().join('\n').toStdString();
        const QString output = dir.filePath("out/clip." + row.format);

        const GstReading reading = read_with_gstreamer(output);
        const QString video = video_codec_of(row.encoder);
        EXPECT_TRUE(has_stream(reading, "video", gst_caps(video))) << reading.streams.toStdString();
        const QStringList size = row.expected_size.split('x');
        EXPECT_TRUE(reading.streams.contains("Width: " + size[0] + "\n")) << reading.streams.toStdString();
        EXPECT_TRUE(reading.streams.contains("Height: " + size[1] + "\n")) << reading.streams.toStdString();
        EXPECT_TRUE(reading.streams.contains("Frame rate: 30/1")) << reading.streams.toStdString();
        EXPECT_TRUE(has_stream(reading, "audio", gst_caps(row.audio))) << reading.streams.toStdString();
        EXPECT_EQ(reading.streams.contains("subtitles #"), row.subtitles) << reading.streams.toStdString();
        EXPECT_NEAR(reading.frames, 30, 1) << "one second at 30 fps, decoded whole";
        EXPECT_TRUE(reading.decoded.contains("format=(string)" + row.decoded_format + ","))
            << reading.decoded.toStdString();
    }
};

}  // namespace

TEST_F(PlayableOutputs, EveryVideoCodecInEveryFormatThatHoldsIt)
{
    for (const char* format : {"mp4", "mkv", "webm", "mov", "avi", "flv"}) {
        const FormatRules* rules = format_rules(format);
        ASSERT_NE(rules, nullptr);
        for (const QString& codec : rules->video)
            check({format, encoder_of(codec), rules->audio.first()});
    }
}

TEST_F(PlayableOutputs, EveryAudioChoiceInEveryFormatThatHoldsIt)
{
    for (const char* format : {"mp4", "mkv", "mov", "avi", "flv"}) {
        const FormatRules* rules = format_rules(format);
        ASSERT_NE(rules, nullptr);
        for (const QString& audio : rules->audio.mid(1))
            check({format, "libx264", audio});
    }
}

TEST_F(PlayableOutputs, EmbeddedSubtitlesInEveryFormatThatHoldsThem)
{
    check({"mp4", "libx264", "aac", true});
    check({"mkv", "libx264", "aac", true});
    check({"mov", "libx264", "aac", true});
    check({"webm", "libvpx-vp9", "opus", true});
}

TEST_F(PlayableOutputs, SourcesPlayersCannotTakeAsTheyAre)
{
    // An odd size at the original resolution comes out even.
    check({"mp4", "libx264", "aac", false, "65x37", "yuv444p", "64x36"});
    // 10-bit and 4:4:4 become 4:2:0 8-bit H.264; HEVC keeps 10 bits from a 10-bit source only.
    check({"mp4", "libx264", "aac", false, "64x64", "yuv420p10le"});
    check({"mkv", "libx264", "aac", false, "64x64", "yuv444p"});
    check({"mp4", "libx265", "aac", false, "64x64", "yuv444p"});
    check({"mkv", "libx265", "aac", false, "64x64", "yuv420p10le", "64x64", "I420_10LE"});
}
