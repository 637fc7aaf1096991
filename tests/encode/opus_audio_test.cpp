// Opus audio: refused before a run where it cannot be encoded, and encoded by
// libopus into a playable file where it can, whatever the source's rate.
#include "encode/audio_choice.h"
#include "encode/batch_run.h"
#include "encode/run_readiness.h"
#include "encode/single_file.h"
#include "media/child_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// The real ffmpeg, with libopus left out of its encoder listing: an ffmpeg
// built without libopus (its own experimental Opus encoder is still listed).
QString ffmpeg_without_libopus(const QString& folder)
{
    return test::write_script(folder, "ffmpeg",
                              QStringLiteral("if [ \"$2\" = -encoders ]; then\n"
                                             "  \"%1\" \"$@\" | grep -v libopus\n"
                                             "  exit 0\n"
                                             "fi\n"
                                             "exec \"%1\" \"$@\"\n")
                                  .arg(test::ffmpeg()));
}

// "codec,rate" of the first audio stream of `path`, as ffprobe reads it.
QString audio_stream(const QString& path)
{
    const ChildResult r = run_child(test::ffprobe(), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                      "stream=codec_name,sample_rate", "-of", "csv=p=0", path});
    return r.ok() ? QString::fromUtf8(r.output).trimmed() : QStringLiteral("<no probe>");
}

// Decodes every stream of `path` to nowhere; true when ffmpeg finds nothing wrong.
bool plays_through(const QString& path)
{
    ChildOptions options;
    options.merge_output = false;
    const ChildResult r = run_child(test::ffmpeg(), {"-v", "error", "-i", path, "-f", "null", "-"}, options);
    return r.ok() && r.errors.trimmed().isEmpty();
}

// A clip whose sound is at 44.1 kHz, as make_clip's tone is.
const QString& source_clip()
{
    static QTemporaryDir dir;
    static const QString clip = test::make_clip(dir.path(), "tone.mp4", 1.0);
    return clip;
}

}  // namespace

TEST(RunReadiness, RefusesOpusWhereItCannotBeEncodedAndAsksFfmpegOnlyWhenNeeded)
{
    QTemporaryDir dir;
    const QString real = test::ffmpeg();
    const QString no_libopus = ffmpeg_without_libopus(dir.path());
    const QString missing = dir.filePath("nowhere/ffmpeg");
    const QString container = "Opus audio cannot be stored in %1 files: choose mp4, mkv or webm as the format, or "
                              "another audio codec";
    const QString rate_note =
        "ℹ️ Opus takes 48, 24, 16, 12 or 8 kHz, not 44100 Hz: the audio is encoded at 48000 Hz.";
    struct Case {
        const char* name;
        QString ffmpeg;
        QString codec, format, rate, bitrate, channels;
        bool remove_audio;
        QString refusal;  // empty: the run may start
        QStringList notes;
    } cases[] = {
        {"aac needs no question to ffmpeg", missing, "aac", "avi", "44100", "96k", "2", false, {}, {}},
        {"opus in mkv", real, "opus", "mkv", "48000", "96k", "2", false, {}, {}},
        {"opus in mp4 at 44.1 kHz", real, "opus", "mp4", "44100", "96k", "2", false, {}, {rate_note}},
        {"opus in webm, mono at 320k",
         real,
         "opus",
         "webm",
         "48000",
         "320k",
         "1",
         false,
         {},
         {"ℹ️ Opus takes at most 256k per channel, not 320k for 1 channel(s): the audio is encoded at 256k."}},
        {"opus in avi", real, "opus", "avi", "48000", "96k", "2", false, container.arg("avi"), {}},
        {"opus in mov", real, "opus", "mov", "48000", "96k", "2", false, container.arg("mov"), {}},
        {"opus in flv", real, "opus", "flv", "48000", "96k", "2", false, container.arg("flv"), {}},
        {"no audio kept: opus does not matter", missing, "opus", "avi", "44100", "320k", "1", true, {}, {}},
        {"an ffmpeg without libopus",
         no_libopus,
         "opus",
         "mkv",
         "48000",
         "96k",
         "2",
         false,
         "this ffmpeg has no Opus encoder (libopus): choose another audio codec, or use an ffmpeg built with libopus",
         {}},
        {"an ffmpeg that cannot be asked",
         missing,
         "opus",
         "mkv",
         "48000",
         "96k",
         "2",
         false,
         "could not ask ffmpeg for its Opus encoder (libopus): ",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestContext t;
        t.ctx.tools.ffmpeg = c.ffmpeg;
        JobSettings& s = t.ctx.settings;
        s.audio_codec.set(c.codec);
        s.output_format.set(c.format);
        if (c.format == "webm")
            s.encoder.set("libvpx-vp9");  // webm holds VP9 or AV1 video only
        s.sample_rate.set(c.rate);
        s.audio_bitrate.set(c.bitrate);
        s.audio_channels.set(c.channels);
        s.remove_audio.set(c.remove_audio);
        const RunReadiness r = check_run_settings(t.ctx);
        if (c.refusal.endsWith(": "))
            EXPECT_TRUE(r.refusal.startsWith(c.refusal)) << r.refusal.toStdString();
        else
            EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_EQ(r.notes, c.notes);
    }

    // A number outside its range (as a plan file may hold) comes first.
    test::TestContext t;
    t.ctx.settings.quality.set(99);
    t.ctx.settings.audio_codec.set("opus");
    t.ctx.settings.output_format.set("avi");
    EXPECT_EQ(check_run_settings(t.ctx).refusal, "quality must be between 16 and 32 (got 99)");
}

// From a 44.1 kHz source, with the default rate and with a 44.1 kHz choice, in
// every format that holds Opus: an output ffmpeg decodes without a complaint.
TEST(OpusEncode, FromA44kSourceEveryOutputPlaysAt48k)
{
    ASSERT_FALSE(source_clip().isEmpty());
    ASSERT_EQ(audio_stream(source_clip()), "aac,44100");
    struct Case {
        const char* format;
        const char* encoder;  // webm holds no H.264: the test asks for VP9
        const char* rate;
    } cases[] = {
        {"mkv", "libx264", "48000"}, {"mkv", "libx264", "44100"},     {"mp4", "libx264", "48000"},
        {"mp4", "libx264", "44100"}, {"webm", "libvpx-vp9", "44100"}, {"webm", "libvpx-vp9", "96000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " at " + c.rate);
        test::TestContext t;
        QTemporaryDir dir;
        const QString src = dir.filePath("tone.mp4");
        ASSERT_TRUE(QFile::copy(source_clip(), src));
        JobSettings& s = t.ctx.settings;
        s.audio_codec.set("opus");
        s.output_format.set(c.format);
        s.encoder.set(c.encoder);
        s.sample_rate.set(c.rate);
        ASSERT_EQ(check_run_settings(t.ctx).refusal, "");
        const EncodeOutcome outcome = encode_one_file(t.ctx, src, dir.filePath("out"));
        ASSERT_TRUE(outcome.ok && outcome.output) << t.view.status().join('\n').toStdString();
        EXPECT_EQ(audio_stream(*outcome.output), "opus,48000");
        EXPECT_TRUE(plays_through(*outcome.output)) << outcome.output->toStdString();
    }
}

// The folder run builds its own vector: the same audio arguments.
TEST(OpusEncode, TheFolderRunEncodesOpusToo)
{
    test::TestContext t;
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("src"));
    ASSERT_TRUE(QFile::copy(source_clip(), dir.filePath("src/tone.mp4")));
    JobSettings& s = t.ctx.settings;
    s.source_folder.set(dir.filePath("src"));
    s.output_format.set("mkv");
    s.audio_codec.set("opus");
    s.sample_rate.set("44100");
    s.audio_channels.set("1");
    s.audio_bitrate.set("320k");
    encode_worker(t.ctx);
    const QString output = dir.filePath("src_converted/tone.mkv");
    EXPECT_EQ(t.view.status().last(), "🎉 All done.") << t.view.status().join('\n').toStdString();
    EXPECT_EQ(audio_stream(output), "opus,48000");
    EXPECT_TRUE(plays_through(output));
    const QStringList commands = t.view.debug().filter("Running FFmpeg command: ");
    ASSERT_EQ(commands.size(), 1);
    EXPECT_TRUE(commands[0].contains(" -c:a libopus -b:a 256k -ar 48000 -ac 1 ")) << commands[0].toStdString();
}
