// Whether an output is whole: its video stream against the source's video, on both roads.
#include "encode/batch_run.h"
#include "encode/file_plan.h"
#include "encode/history.h"
#include "encode/output_verification.h"
#include "encode/single_file.h"
#include "media/child_process.h"
#include "media/probe.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// Parses the hand-written probe text of the cases. A function that returns a value cannot use
// ASSERT, so bad JSON is only noted as a failure and an empty object goes on to the check, which
// then answers "no video stream".
QJsonObject probe_json(const char* text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_TRUE(doc.isObject()) << text;
    return doc.object();
}

// The container's duration of a file, as ffprobe reads it.
double container_seconds(const QString& path)
{
    const ChildResult r = run_child(test::ffprobe(), {"-v", "error", "-show_entries", "format=duration", "-of",
                                                      "default=noprint_wrappers=1:nokey=1", path});
    return QString::fromUtf8(r.output).trimmed().toDouble();
}

// Muxes `srt` into a copy of `video` (streams copied as they are).
bool embed_subtitle(const QString& video, const QString& srt, const QString& out)
{
    // Both -map options are needed, since ffmpeg left to itself picks one stream of a kind rather
    // than taking everything from both inputs. The later "-c:s srt" overrides "-c copy" for
    // subtitle streams only, so picture and sound are not encoded again and keep their 2 seconds.
    return run_child(test::ffmpeg(), {"-v", "error", "-y", "-i", video, "-i", srt, "-map", "0", "-map", "1", "-c",
                                      "copy", "-c:s", "srt", out})
        .ok();
}

// A cue from 1 s to 6 s: past the end of the 2-second clips below.
const QByteArray kLongSubtitle = "1\n00:00:00,200 --> 00:00:00,800\nfirst\n\n2\n00:00:01,000 --> 00:00:06,000\nlate\n";

}  // namespace

// One expectation serves the whole test and is changed near its end, so the order counts: the
// turned picture has to be refused before either_way_round is set, and accepted after.
TEST(CheckOutput, TheVideoMustBeTheCodecSizeAndRateChosen)
{
    OutputExpectation expected = OutputExpectation::lasting(4.0);
    expected.codec = "hevc";
    expected.width = 1280;
    expected.height = 720;
    // The probes say 30000/1001, which is 29.97003 and not exactly 29.97, so the first case passes
    // only while the check allows a small difference. 25/1 must stay outside that allowance.
    expected.fps = 29.97;
    // The duration is fixed at the expected 4.0 s, so a refusal can come only from codec, size or
    // rate. The pointer from constData() belongs to a temporary byte array that lives until the
    // whole return expression is done, which is long enough for probe_json to parse it.
    const auto probe = [](const char* codec, int width, int height, const char* rate) {
        return probe_json(QStringLiteral(R"({"streams":[{"codec_type":"video","duration":"4.0","codec_name":"%1",
                                                 "width":%2,"height":%3,"avg_frame_rate":"%4"}]})")
                              .arg(codec)
                              .arg(width)
                              .arg(height)
                              .arg(rate)
                              .toUtf8()
                              .constData());
    };
    // The reason doubles as the verdict: an empty one means verified, so no case can state a
    // verdict that contradicts its text. A rate of "0/0" has no value and must be reported as
    // unknown, not passed over as if no rate had been asked for.
    const struct {
        const char* name;
        QJsonObject probe;
        QString why;  // empty: verified
    } cases[] = {
        {"as chosen", probe("hevc", 1280, 720, "30000/1001"), ""},
        {"HEVC written so that readers see raw video", probe("rawvideo", 1280, 720, "30000/1001"),
         "its video is rawvideo, not hevc"},
        {"another size", probe("hevc", 854, 480, "30000/1001"), "its picture is 854x480, not 1280x720"},
        {"frames retimed, not converted", probe("hevc", 1280, 720, "25/1"), "its frame rate is 25.000, not 29.970"},
        {"no rate told", probe("hevc", 1280, 720, "0/0"), "its frame rate is unknown, not 29.970"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputCheck check = check_output(c.probe, expected);
        EXPECT_EQ(check.verified, c.why.isEmpty());
        EXPECT_EQ(check.why, c.why);
    }
    // The source's own size may come out turned by the source's rotation; a chosen size may not.
    EXPECT_FALSE(check_output(probe("hevc", 720, 1280, "30000/1001"), expected).verified);
    // Width and height may now be swapped as a pair: 720x1280 is accepted for the chosen 1280x720,
    // with the same probe that was just refused.
    expected.either_way_round = true;
    EXPECT_TRUE(check_output(probe("hevc", 720, 1280, "30000/1001"), expected).verified);
    // What is not known is not checked.
    EXPECT_TRUE(check_output(probe("h264", 64, 64, "25/1"), OutputExpectation::lasting(4.0)).verified);
}

// Pins where the length is taken from: the video stream's own duration or its DURATION tag, and
// the container's only when the stream gives neither. Other streams never count, however long they
// run.
TEST(CheckOutput, ComparesTheVideoStreamNotTheContainer)
{
    struct Case {
        const char* name;
        const char* probe;
        double expected;
        bool verified;
        const char* why;  // when not verified
    };
    // Where the source of the length matters, the container holds a different number, so reading
    // the wrong one shows. The tag 01:02:03.5 is 3600 + 120 + 3.5 = 3723.5 s, against 9999 in the
    // container. A tag of all zeros counts as no duration: the container's 2 s is used and the
    // reason says so. Cover art is also a video stream, and its 0.04 s must be skipped for the
    // stream after it.
    const Case cases[] = {
        {"a subtitle stream runs past the video",
         R"({"streams":[{"codec_type":"video","duration":"4.000000"},{"codec_type":"subtitle","duration":"9.000000"}],
             "format":{"duration":"9.000000"}})",
         4.0, true, ""},
        {"an audio stream runs past the video",
         R"({"streams":[{"codec_type":"video","duration":"4.000000"},{"codec_type":"audio","duration":"7.500000"}],
             "format":{"duration":"7.500000"}})",
         4.0, true, ""},
        {"the video stream is short though the container is not",
         R"({"streams":[{"codec_type":"video","duration":"2.000000"},{"codec_type":"audio","duration":"4.000000"}],
             "format":{"duration":"4.000000"}})",
         4.0, false, "the video stream lasts 2.00 s instead of 4.00 s"},
        {"the video stream runs long",
         R"({"streams":[{"codec_type":"video","duration":"8.000000"}],"format":{"duration":"8.000000"}})", 4.0, false,
         "the video stream lasts 8.00 s instead of 4.00 s"},
        {"Matroska gives the length as a tag",
         R"({"streams":[{"codec_type":"video","tags":{"DURATION":"00:00:04.000000000"}},
                        {"codec_type":"subtitle","duration":"9.000000","tags":{"DURATION":"00:00:09.000000000"}}],
             "format":{"duration":"9.000000"}})",
         4.0, true, ""},
        {"a short Matroska video stream",
         R"({"streams":[{"codec_type":"video","tags":{"DURATION":"00:00:02.000000000"}}],
             "format":{"duration":"4.000000"}})",
         4.0, false, "the video stream lasts 2.00 s instead of 4.00 s"},
        {"hours and a language suffix in the tag",
         R"({"streams":[{"codec_type":"video","tags":{"DURATION-eng":"01:02:03.500000000"}}],
             "format":{"duration":"9999.0"}})",
         3723.5, true, ""},
        {"no stream duration: the container's",
         R"({"streams":[{"codec_type":"video"},{"codec_type":"audio"}],"format":{"duration":"4.000000"}})", 4.0, true,
         ""},
        {"no stream duration and a short container",
         R"({"streams":[{"codec_type":"video","tags":{"DURATION":"00:00:00.000000000"}}],
             "format":{"duration":"2.000000"}})",
         4.0, false, "the output (its video stream gives no duration) lasts 2.00 s instead of 4.00 s"},
        {"cover art is not the video",
         R"({"streams":[{"codec_type":"video","duration":"0.040000","disposition":{"attached_pic":1}},
                        {"codec_type":"video","duration":"4.000000","disposition":{"attached_pic":0}}],
             "format":{"duration":"4.000000"}})",
         4.0, true, ""},
        {"no video stream", R"({"streams":[{"codec_type":"audio","duration":"4.0"}],"format":{"duration":"4.0"}})", 4.0,
         false, "no video stream"},
        {"nothing probed", "{}", 4.0, false, "no video stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputCheck check = check_output(probe_json(c.probe), OutputExpectation::lasting(c.expected));
        EXPECT_EQ(check.verified, c.verified);
        EXPECT_EQ(check.why, QString::fromUtf8(c.why));
        // The warning is empty exactly when the output is verified, so its emptiness can stand for
        // the verdict.
        EXPECT_EQ(not_verified_warning(check, "a.mkv").isEmpty(), c.verified);
        if (!c.verified) {
            EXPECT_EQ(not_verified_warning(check, "a.mkv"),
                      QStringLiteral("⚠️ Output not verified: a.mkv (%1)").arg(c.why));
        }
    }
}

// Sources and outputs whose subtitles run past the end of their video, on each
// road: the video is what is compared, on both sides.
TEST(OutputCheck, ASubtitleRunningPastTheVideoIsNoFailureOnEitherRoad)
{
    // The two blocks share the clip and the folder, but each has its own context, so the search
    // for warnings in one cannot meet status lines of the other.
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "clip.mkv", 2.0);
    ASSERT_FALSE(clip.isEmpty());
    test::write_file(dir.filePath("long.srt"), kLongSubtitle);

    {
        SCOPED_TRACE("queue road: the source carries the subtitle, the output does not");
        test::TestContext t;
        const QString source = dir.filePath("queue/subtitled.mkv");
        QDir().mkpath(dir.filePath("queue"));
        ASSERT_TRUE(embed_subtitle(clip, dir.filePath("long.srt"), source));
        // This and the next line prove the setup: container 6 s, video 2 s. If the two lengths
        // agreed, the test would pass even with the container being compared. A duration that
        // cannot be read becomes 0 and fails as well.
        ASSERT_NEAR(container_seconds(source), 6.0, 0.1) << "the source's container lasts as long as its subtitle";
        ASSERT_NEAR(get_video_duration(t.ctx, source).value_or(0), 2.0, 0.1) << "its video does not";
        const EncodeOutcome outcome = encode_one_file(t.ctx, source, dir.filePath("queue-out"));
        ASSERT_TRUE(outcome.ok && outcome.output && outcome.encoded);
        // On this road the check comes from a separate call after the encode, and it needs the
        // expectation the encode returned. The output is dereferenced here, which the assertion
        // above has made sure is set.
        const OutputCheck check =
            _record_history_and_stats(t.ctx, source, *outcome.output, QFileInfo(source).size(), outcome.expected);
        EXPECT_TRUE(check.verified) << check.why.toStdString();
        EXPECT_TRUE(t.view.status().filter("⚠️").isEmpty()) << t.view.status().join('\n').toStdString();
    }
    {
        SCOPED_TRACE("folder road: the subtitle is embedded into the output");
        test::TestContext t;
        QDir().mkpath(dir.filePath("src"));
        const QString source = dir.filePath("src/episode.mkv");
        ASSERT_TRUE(QFile::copy(clip, source));
        // The subtitle's path is never handed to the run: it lies beside the video under the same
        // base name, and the run has to find it there.
        test::write_file(dir.filePath("src/episode.srt"), kLongSubtitle);
        t.ctx.settings.subtitle_mode.set("embed");
        t.ctx.settings.output_format.set("mkv");
        t.ctx.settings.dest_folder.set(dir.filePath("folder-out"));
        ASSERT_TRUE(encode_found_files(t.ctx, {source}));
        const std::vector<FileResult> results = t.ctx.folder_results.results();
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].output);
        // Shows that the subtitle really was embedded. Without it the output would last 2 s
        // throughout, and the Done below would prove nothing.
        ASSERT_NEAR(container_seconds(*results[0].output), 6.0, 0.1) << "the output's container lasts as long";
        EXPECT_EQ(results[0].outcome, Outcome::Done) << t.view.status().join('\n').toStdString();
        EXPECT_TRUE(t.view.status().filter("⚠️").isEmpty()) << t.view.status().join('\n').toStdString();
    }
}

// A clip range starting at or past the source's end has nothing to encode: both
// roads refuse it before ffmpeg runs, as a failed file, and leave nothing behind.
TEST(ClipRange, AStartPastTheEndIsRefusedBeforeFfmpegOnBothRoads)
{
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "clip.mp4", 1.0);
    ASSERT_FALSE(clip.isEmpty());
    // The real ffmpeg, behind a door that notes every start.
    const QString starts = dir.filePath("ffmpeg-starts");
    // Each start appends a line to the marker file before the real ffmpeg takes over with the same
    // arguments, so the file exists only if ffmpeg was started. Both paths go through one arg
    // call, so a "%2" inside the first path is not replaced.
    const QString ffmpeg =
        test::write_script(dir.path(), "noting-ffmpeg",
                           QStringLiteral("echo x >> '%1'\nexec '%2' \"$@\"\n").arg(starts, test::ffmpeg()));

    enum class Road { Queue, Folder };
    struct Case {
        const char* name;
        Road road;
        double start;
        bool refused;
    };
    // The clip lasts 1.0 s, so a start of 1.0 is the boundary and is already refused, while 0.5
    // leaves half a second to encode.
    const Case cases[] = {
        {"queue road, start past the end", Road::Queue, 5.0, true},
        {"folder road, start past the end", Road::Folder, 5.0, true},
        {"queue road, start at the end", Road::Queue, 1.0, true},
        {"folder road, start at the end", Road::Folder, 1.0, true},
        {"queue road, start inside", Road::Queue, 0.5, false},
        {"folder road, start inside", Road::Folder, 0.5, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestContext t;
        t.ctx.tools.ffmpeg = ffmpeg;
        t.ctx.settings.clip_enabled.set(true);
        t.ctx.settings.clip_start.set(c.start);
        // An end of 0 does not make the range empty: the cases starting at 0.5 must still give an
        // output with it.
        t.ctx.settings.clip_end.set(0.0);
        // A new folder for each case, because the listing at the end would otherwise include the
        // output of an earlier one.
        const QString out = dir.filePath(QStringLiteral("out%1").arg(++run));
        // The marker outlives a case, so it is cleared before each encode. Removing a file that is
        // not there does no harm.
        QFile::remove(starts);
        bool failed = false;
        if (c.road == Road::Queue) {
            failed = !encode_one_file(t.ctx, clip, out).ok;
        } else {
            t.ctx.settings.dest_folder.set(out);
            // The folder run returns true even when its only file is refused; the failure shows in
            // that file's result, not in the return value.
            ASSERT_TRUE(encode_found_files(t.ctx, {clip}));
            const std::vector<FileResult> results = t.ctx.folder_results.results();
            ASSERT_EQ(results.size(), 1u);
            failed = results[0].outcome == Outcome::Failed;
            EXPECT_EQ(t.ctx.run.completed_videos, 1) << "the file is done with, as an unreadable one is";
        }
        // The list is searched for a whole line, so the text must match exactly, including the
        // start with one decimal: 5.0 is written "5.0", not "5".
        const QString refusal =
            QStringLiteral("❌ Clip start %1 s lies beyond the end of clip.mp4 (1.0 s); nothing to encode.")
                .arg(c.start, 0, 'f', 1);
        EXPECT_EQ(failed, c.refused);
        EXPECT_EQ(t.view.status().contains(refusal), c.refused) << t.view.status().join('\n').toStdString();
        EXPECT_EQ(QFileInfo::exists(starts), !c.refused) << "ffmpeg runs only for a clip with something in it";
        // A refused run may leave no file at all, and a good one only the finished clip, so a
        // leftover partial file fails either kind of case.
        EXPECT_EQ(test::tree_of(out), c.refused ? QStringList() : QStringList{"clip.mp4"});
    }
}
