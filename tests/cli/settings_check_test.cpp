// Settings given on the command line are checked where they enter: numbers
// against the window's ranges, and the audio choice against this ffmpeg and
// the output format, before anything runs.
#include "cli/cli_runner.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korva::test {
namespace {

class SettingsCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // folder and the clip being there.
        ASSERT_TRUE(dir_.isValid());
        clip_ = make_clip(dir_.path(), "tone.mp4", 1.0);
        ASSERT_FALSE(clip_.isEmpty());
    }
    // Only builds a name inside the temporary folder. Nothing is created, so a test can later ask
    // whether the program made it.
    QString path(const QString& relative) const { return dir_.filePath(relative); }

    // A new fixture object is built for each test, so files are not shared between tests; the
    // folder is deleted with it.
    QTemporaryDir dir_;
    QString clip_;
};

// "codec,rate" of the first audio stream of `file`.
QString audio_stream(const QString& file)
{
    // "p=0" leaves out the section name, so the line reads "aac,44100" and not "stream,aac,44100".
    const ChildResult r = run_child(ffprobe(), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                "stream=codec_name,sample_rate", "-of", "csv=p=0", file});
    // A failed probe gives a text that no expected value equals, so the comparison fails and shows
    // why.
    return r.ok() ? QString::fromUtf8(r.output).trimmed() : QStringLiteral("<no probe>");
}

TEST_F(SettingsCheck, ValuesOutsideTheirRangeOrAudioThatCannotBeEncodedExitWithTwo)
{
    // The test creates neither of these paths. That they are still missing after a run is the
    // proof that it stopped before doing any work.
    const QString dest = path("out");
    const QString plan = path("plan.jsonl");
    const QString opus_in = "Opus audio cannot be stored in %1 files: choose mp4, mkv or webm as the format, or "
                            "another audio codec";
    // A row should have just one thing wrong, because what it does not set keeps its default.
    // H.265 is refused in flv, so "opus in flv" also sets libx264 to reach the audio message;
    // "H.265 in webm" sets Opus because AAC is refused there too. The avi and mov rows give codec
    // and format in opposite orders: the pair is judged once both are known.
    const struct {
        const char* name;
        QStringList args;
        QString message;
    } cases[] = {
        {"quality far above", {"--set", "quality=99"}, "quality must be between 16 and 32 (got 99)"},
        {"quality just above", {"--set", "quality=33"}, "quality must be between 16 and 32 (got 33)"},
        {"quality just below", {"--set", "quality=15"}, "quality must be between 16 and 32 (got 15)"},
        {"negative delay", {"--set", "delay=-5"}, "delay must be between 0 and 60 (got -5)"},
        {"delay above", {"--set", "delay=61"}, "delay must be between 0 and 60 (got 61)"},
        {"volume above", {"--set", "audio_volume=2.5"}, "audio_volume must be between 0.1 and 2 (got 2.5)"},
        {"volume below", {"--set", "audio_volume=0.05"}, "audio_volume must be between 0.1 and 2 (got 0.05)"},
        {"retries above", {"--set", "max_retries=11"}, "max_retries must be between 0 and 10 (got 11)"},
        {"clip start before the start", {"--set", "clip_start=-1"}, "clip_start must be 0 or more (got -1)"},
        {"the last write is checked too",
         {"--set", "quality=20", "--set", "quality=0"},
         "quality must be between 16 and 32 (got 0)"},
        {"opus in avi", {"--set", "audio_codec=opus", "--set", "output_format=avi"}, opus_in.arg("avi")},
        {"opus in mov", {"--set", "output_format=mov", "--set", "audio_codec=opus"}, opus_in.arg("mov")},
        {"opus in flv",
         {"--set", "encoder=libx264", "--set", "audio_codec=opus", "--set", "output_format=flv"},
         opus_in.arg("flv")},
        // Choices from the menus that ffmpeg or the format cannot make into a playable file.
        {"H.264 in webm",
         {"--set", "output_format=webm", "--set", "encoder=libx264", "--set", "audio_codec=opus"},
         "H.264 video cannot be stored in webm files: choose mp4, mkv, mov, avi or flv as the format, or another "
         "encoder"},
        {"H.265 in webm",
         {"--set", "output_format=webm", "--set", "audio_codec=opus"},
         "H.265 (HEVC) video cannot be stored in webm files: choose mp4, mkv, mov or avi as the format, or another "
         "encoder"},
        {"AAC in webm",
         {"--set", "output_format=webm", "--set", "encoder=libvpx-vp9"},
         "AAC audio cannot be stored in webm files: choose mp4, mkv, mov, avi or flv as the format, or another audio "
         "codec"},
        {"H.265 in flv",
         {"--set", "output_format=flv"},
         "H.265 (HEVC) video cannot be stored in flv files: choose mp4, mkv, mov or avi as the format, or another "
         "encoder"},
        {"AV1 in mov",
         {"--set", "output_format=mov", "--set", "encoder=libsvtav1"},
         "AV1 video cannot be stored in mov files: choose mp4, mkv or webm as the format, or another encoder"},
        {"MP3 at 96 kHz",
         {"--set", "audio_codec=mp3", "--set", "sample_rate=96000"},
         "MP3 audio takes at most 48000 Hz, not 96000 Hz: choose 44100 or 48000, or another audio codec"},
        {"MP3 in 5.1",
         {"--set", "audio_codec=mp3", "--set", "audio_channels=6"},
         "MP3 audio takes at most 2 channels, not 6: choose 1 or 2, or another audio codec"},
        {"copied audio made louder",
         {"--set", "audio_codec=copy", "--set", "audio_volume=1.5"},
         "copied audio stays as it is, so it cannot be normalised or made louder or softer: choose an audio codec, "
         "or leave the volume at 1.0 and normalisation off"},
        {"copied audio normalised",
         {"--set", "audio_codec=copy", "--set", "normalize_audio=true"},
         "copied audio stays as it is, so it cannot be normalised or made louder or softer: choose an audio codec, "
         "or leave the volume at 1.0 and normalisation off"},
        {"subtitles embedded in avi",
         {"--set", "output_format=avi", "--set", "subtitle_mode=embed"},
         "avi files cannot hold subtitle streams: choose burn to draw the subtitles into the picture, or mp4, mkv, "
         "webm or mov as the format"},
        {"subtitles embedded in flv",
         {"--set", "encoder=libx264", "--set", "output_format=flv", "--set", "subtitle_mode=embed"},
         "flv files cannot hold subtitle streams: choose burn to draw the subtitles into the picture, or mp4, mkv, "
         "webm or mov as the format"},
    };
    for (const auto& c : cases) {
        // Each row runs twice, as a direct encode and as plan, since both must refuse the same
        // settings with the same message.
        for (const bool planning : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (planning ? " (plan)" : ""));
            // The command word has to come first, so plan and its own option go ahead of the
            // shared arguments and the clip goes last.
            const QStringList head = planning ? QStringList{"plan", "--out", plan} : QStringList{};
            const CliRun r = run_cli(head + QStringList{"--dest", dest} + c.args + QStringList{clip_});
            EXPECT_EQ(r.exit_code, 2);
            const QString usage = planning ? "korva-encoder-cli plan --help" : "korva-encoder-cli --help";
            // The error starts with the program's name in both passes; only the help hint names
            // the subcommand.
            EXPECT_EQ(r.err, "korva-encoder-cli: " + c.message + "\nTry \"" + usage + "\" for more information.\n");
            // A refusal goes to the error stream alone, so a script reading the normal output gets
            // nothing.
            EXPECT_TRUE(r.out.isEmpty()) << r.out.join('\n').toStdString();
            // Both paths are shared by all rows, so anything one row leaves behind fails the rows
            // after it too. Look at the first failing trace.
            EXPECT_FALSE(QFileInfo::exists(dest)) << "something ran";
            EXPECT_FALSE(QFileInfo::exists(plan)) << "a plan was written";
        }
    }
}

// The ends of every range are the window's too: accepted, and the run goes on
// (here to the folder run's own complaint, as there is no source folder).
TEST_F(SettingsCheck, TheEndsOfEveryRangeAreAccepted)
{
    // "2.0" and "2" are one limit in two spellings, and "delay=7" is a value inside its range. The
    // list must follow the limits quoted in the messages above: widening a range means changing
    // both tests.
    const QStringList edges{"quality=16",    "quality=32",       "delay=0",          "delay=60",
                            "delay=7",       "audio_volume=0.1", "audio_volume=2.0", "audio_volume=2",
                            "max_retries=0", "max_retries=10",   "clip_start=0",     "clip_end=0"};
    // A source folder without videos: accepted settings end in a run with nothing to do.
    QDir().mkpath(path("empty"));
    for (const QString& edge : edges) {
        SCOPED_TRACE(edge.toStdString());
        // One setting per run, so a refusal points to the edge named in the trace.
        const CliRun r = run_cli({"--set", edge, "--source", path("empty")});
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        // contains on a string list compares whole lines, so this text must be a complete line of
        // the output.
        EXPECT_TRUE(r.out.contains("🎉 All done.")) << r.out.join('\n').toStdString();
    }
}

// An ffmpeg built without libopus: Opus is refused before anything runs; the
// same program folder encodes AAC as ever.
TEST_F(SettingsCheck, OpusWithAnFfmpegWithoutLibopusIsRefused)
{
    // The refusal depends on the copied program using the ffmpeg that lies beside it, so the
    // folder gets its own set of tools.
    const QString bin = path("bin");
    QDir().mkpath(bin);
    ASSERT_TRUE(QFile::copy(cli(), bin + "/korva-encoder-cli"));
    // ffprobe is needed unchanged, so a link will do; ffmpeg is the one that gets replaced.
    ASSERT_TRUE(QFile::link(ffprobe(), bin + "/ffprobe"));
    // Stands in for ffmpeg. When the second argument is -encoders, it runs the real one and drops
    // the lines that mention libopus, then exits so that the last line is not reached. Any other
    // call is passed on with its arguments intact, and exec makes the real program's exit code the
    // script's own. The test relies on -encoders being the second argument; in another place the
    // list would come through unfiltered. arg() fills in both %1 places.
    write_script(bin, "ffmpeg",
                 QStringLiteral("if [ \"$2\" = -encoders ]; then\n"
                                "  \"%1\" \"$@\" | grep -v libopus\n"
                                "  exit 0\n"
                                "fi\n"
                                "exec \"%1\" \"$@\"\n")
                     .arg(ffmpeg()));
    ChildOptions options;
    // Keeps the error stream apart, so the message can be compared exactly and the normal output
    // checked for being empty.
    options.merge_output = false;
    options.timeout_ms = kCliTimeoutMs;
    // mkv can hold Opus, as the messages above say, so the format cannot be the reason for the
    // refusal. The encoder and preset keep the AAC run short.
    const QStringList fast{"--set", "encoder=libx264", "--set", "preset=ultrafast", "--set", "output_format=mkv"};

    const ChildResult refused =
        run_child(bin + "/korva-encoder-cli",
                  fast + QStringList{"--set", "audio_codec=opus", "--dest", path("opus"), clip_}, options);
    // A missing encoder ends like a value out of range: exit code 2, the reason and the help hint.
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(QString::fromUtf8(refused.errors),
              "korva-encoder-cli: this ffmpeg has no Opus encoder (libopus): choose another audio codec, or use an "
              "ffmpeg built with libopus\nTry \"korva-encoder-cli --help\" for more information.\n");
    EXPECT_TRUE(refused.output.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("opus")));

    // The counterpart: the same folder and settings without the Opus choice must work, which shows
    // that the script did not simply break ffmpeg.
    const ChildResult aac =
        run_child(bin + "/korva-encoder-cli", fast + QStringList{"--dest", path("aac"), clip_}, options);
    EXPECT_EQ(aac.exit_code, 0) << aac.output.toStdString() << aac.errors.toStdString();
    // No sample rate is given here, and the 44100 Hz clip comes out at 48000 Hz.
    EXPECT_EQ(audio_stream(path("aac/tone.mkv")), "aac,48000");
}

// A 44.1 kHz source with a 44.1 kHz choice: a note, then a playable Opus file at 48 kHz.
TEST_F(SettingsCheck, OpusFromA44kSourceWithA44kChoiceEncodes)
{
    // The case needs a source that already has the chosen rate. If the clip were made differently,
    // the test would stop here and not pass for another reason.
    ASSERT_EQ(audio_stream(clip_), "aac,44100");
    const CliRun r =
        run_cli({"--set", "encoder=libx264", "--set", "preset=ultrafast", "--set", "audio_codec=opus", "--set",
                 "sample_rate=44100", "--set", "output_format=mkv", "--dest", path("out"), clip_});
    EXPECT_EQ(r.exit_code, 0) << r.out.join('\n').toStdString() << r.err.toStdString();
    // Unlike the refused settings, this choice is adjusted: the run goes on, ends with 0 and says
    // in its normal output which rate it used.
    EXPECT_TRUE(
        r.out.contains("ℹ️ Opus takes 48, 24, 16, 12 or 8 kHz, not 44100 Hz: the audio is encoded at 48000 Hz."))
        << r.out.join('\n').toStdString();
    EXPECT_EQ(audio_stream(path("out/tone.mkv")), "opus,48000");
    ChildOptions options;
    options.merge_output = false;
    // Decodes the whole file and throws the result away. ffmpeg can report damaged data and still
    // exit with 0, so the error stream, kept separate above, has to be empty as well.
    const ChildResult decoded =
        run_child(ffmpeg(), {"-v", "error", "-i", path("out/tone.mkv"), "-f", "null", "-"}, options);
    EXPECT_TRUE(decoded.ok() && decoded.errors.trimmed().isEmpty()) << decoded.errors.toStdString();
}

// A plan file is written by plan, which checks; one edited afterwards (or made
// by another version) is refused by run-item before it encodes.
TEST_F(SettingsCheck, ARunItemWhosePlanHoldsAValueOutsideItsRangeIsRefused)
{
    const QString plan = path("plan.jsonl");
    // Starts from a plan the program wrote itself, so the value changed below is the one thing
    // wrong with it.
    const CliRun planned = run_cli(
        {"plan", "--out", plan, "--set", "encoder=libx264", "--set", "preset=ultrafast", "--dest", path("out"), clip_});
    ASSERT_EQ(planned.exit_code, 0) << planned.err.toStdString();
    QFile file(plan);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the whole file as one JSON document. This works because one clip gives one line; with
    // a second item the parse would fail and the object would be empty.
    QJsonObject item = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // toObject returns a copy, so the changed settings must be put back into item or the edit
    // would be lost.
    QJsonObject settings = item["settings"].toObject();
    settings["quality"] = 99;
    item["settings"] = settings;
    // Compact form keeps the item on a single line, as the plan file has one item per line.
    write_file(plan, QJsonDocument(item).toJson(QJsonDocument::Compact) + '\n');

    // Item 0 is the only one in the plan. The bad value now comes from the file and not from
    // --set, yet it must meet the same limits and give the same message.
    const CliRun r = run_cli({"run-item", plan, "0"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "korva-encoder-cli: quality must be between 16 and 32 (got 99)\n"
                     "Try \"korva-encoder-cli run-item --help\" for more information.\n");
    // The destination was stored when the plan was made, so this is the folder an encode would
    // have created.
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

}  // namespace
}  // namespace korva::test
