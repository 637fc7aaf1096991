/*
 * Runs the AI upscaling road of encode_one_file from end to end on tiny clips, after checking the
 * tables that turn a profile or model label into a filter, a model name and a scale. AiSetup
 * installs a fake engine through the real download code from a loopback server and switches
 * upscaling on. The tests then encode a clip and judge the result in two ways: by probing the
 * output with ffprobe and by reading the lines the run left in the test view. Several tests also
 * look at the folders afterwards, since each run works in a temporary folder that has to be gone
 * at the end, after failures too.
 */
#include "encode/ai_pipeline.h"
#include "encode/single_file.h"
#include "media/child_process.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "upscale/ai_engine.h"
#include "upscale/ai_engine_download.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace korva;
using test::ScopedEnv;

TEST(AiChoices, ProfileAndModelTables)
{
    struct Profile {
        const char* text;
        const char* filter;
    } profiles[] = {
        {"fast (A)", ""},
        {"  Balanced (B) ", "unsharp=5:5:0.7,deband"},
        {"max quality (C)", "hqdn3d=4:3:6:6,deblock=block=8:alpha=0.125"},
        {"", "unsharp=5:5:0.7,deband"},
        {"something else", "unsharp=5:5:0.7,deband"},
    };
    // Case and surrounding spaces in the label do not matter. An empty or unknown label gets the
    // Balanced filter, whereas "fast (A)" gives no filter at all.
    for (const Profile& p : profiles)
        EXPECT_EQ(ai_prefilter(p.text), p.filter) << p.text;
    struct Model {
        const char* text;
        const char* name;
        int scale;
    } models[] = {
        {"AnimeVideo v3 (2×)", "realesr-animevideov3-x2", 2},
        {"AnimeVideo v3 (3×)", "realesr-animevideov3-x3", 3},
        {"AnimeVideo v3 (4×)", "realesr-animevideov3-x4", 4},
        {"RealESRGAN x4plus (4×)", "realesrgan-x4plus", 4},
        {"RealESRGAN x4plus Anime (4×)", "realesrgan-x4plus-anime", 4},
        {"realesrgan-x4plus", "realesrgan-x4plus", 4},
        {"", "realesr-animevideov3-x2", 2},
        {"AnimeVideo v3 (3x)", "realesrgan-x4plus", 4},  // the letter x is not the sign ×
    };
    // An empty label and an unknown one fall back differently: empty gives the video model at
    // scale 2, while text that matches nothing, such as "(3x)" with a plain letter, gives
    // realesrgan-x4plus at scale 4.
    for (const Model& m : models) {
        EXPECT_EQ(ai_model(m.text).name, m.name) << m.text;
        EXPECT_EQ(ai_model(m.text).scale, m.scale) << m.text;
    }
    // Ten seconds of 25 fps 640x360, four times larger: well over a gigabyte of frames.
    EXPECT_GT(ai_frames_size_bound(10, 25, 640, 360, 4), 1000LL * 1000 * 1000);
    // Without a duration there are no frames to count, so the bound is 0. In the case above, 250
    // frames of 2560x1440 make 921.6 million pixels, so passing one billion takes more than one
    // byte per pixel.
    EXPECT_EQ(ai_frames_size_bound(0, 25, 640, 360, 4), 0);
}

namespace {

// A program folder with the stand-in engine installed through the real download.
struct AiSetup {
    // The order matters: the archive must exist before it is hashed and routed, and the server
    // must run before its address can be put in the environment. Both overrides are locals that
    // end with the constructor, so the download has to happen in here.
    AiSetup()
    {
        locate_tools(t.ctx, test::bin_dir());
        t.ctx.tools.launch_path = dir.filePath("app/korva-encoder");
        QDir().mkpath(dir.filePath("app"));
        const QString zip = dir.filePath("realesrgan-linux.zip");
        EXPECT_TRUE(test::make_zip(zip, QJsonArray{QJsonObject{{"name", "realesrgan-ncnn-vulkan"},
                                                               {"file", test::helper("fake_realesrgan")},
                                                               {"mode", 0755}},
                                                   QJsonObject{{"name", "models/readme.txt"}, {"text", "models"}}}));
        // The digest is taken from the archive just built, so it matches whatever bytes the helper
        // program has in this build.
        QFile archive(zip);
        archive.open(QIODevice::ReadOnly);
        const QByteArray digest = QCryptographicHash::hash(archive.readAll(), QCryptographicHash::Sha256).toHex();
        server.route("/korva_ai_engines/realesrgan-linux.zip", test::Route().from_file(zip));
        EXPECT_TRUE(server.start());
        ScopedEnv service("KORVA_SERVICE_URL", server.base_url().toUtf8());
        ScopedEnv expected("KORVA_AI_ENGINE_SHA256_LINUX", digest);
        download_ai_engine(t.ctx);
        EXPECT_TRUE(ai_engine_installed(t.ctx, "RealESRGAN"));
        t.ctx.settings.upscale_mode.set("ai");
    }
    QString src(const QString& name) const { return dir.filePath("in/" + name); }

    // Members are destroyed in reverse order, so the server goes before the folder that holds the
    // archive it serves.
    test::TestContext t;
    QTemporaryDir dir;
    test::LoopbackServer server;
};

QJsonObject probe(const QString& path)
{
    ChildOptions options;
    // Output is kept unmerged so that messages on the error stream cannot end up in the JSON.
    options.merge_output = false;
    const ChildResult r =
        run_child(test::ffprobe(), {"-v", "quiet", "-print_format", "json", "-show_streams", "-show_format", path},
                  options);
    // If ffprobe fails or prints no JSON, the result is an empty object. Callers then see no
    // streams and fail on their own checks instead of crashing.
    return QJsonDocument::fromJson(r.output).object();
}

QStringList stream_types(const QJsonObject& p)
{
    // The types keep the order of the streams in the file, so a comparison with {"video", "audio"}
    // also checks that the video comes first.
    QStringList types;
    for (const QJsonValue& s : p.value("streams").toArray())
        types << s.toObject().value("codec_type").toString();
    return types;
}

}  // namespace

TEST(AiPipeline, UpscalesFrameByFrameKeepingRateAndAudio)
{
    AiSetup s;
    QDir().mkpath(s.dir.filePath("in"));
    const QString clip = test::make_clip(s.dir.filePath("in"), "clip.mkv", 0.6, "32x24");
    // A folder of the user's with the work folder's name is left alone.
    QDir().mkpath(s.dir.filePath("out/clip_ai_tmp"));
    QFile mine(s.dir.filePath("out/clip_ai_tmp/mine.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    s.t.ctx.settings.upscale_ai_model.set("AnimeVideo v3 (2×)");
    s.t.ctx.settings.upscale_ai_profile.set("fast (A)");

    const EncodeOutcome outcome = encode_one_file(s.t.ctx, clip, s.dir.filePath("out"));
    ASSERT_TRUE(outcome.ok);
    const QString out = s.dir.filePath("out/clip.mp4");
    EXPECT_EQ(outcome.output, out);
    const QJsonObject p = probe(out);
    EXPECT_EQ(stream_types(p), (QStringList{"video", "audio"}));
    const QJsonObject video = p.value("streams").toArray().first().toObject();
    // The 32x24 source at scale 2 gives 64x48, which shows that the output was made from the
    // upscaled frames and not from the source.
    EXPECT_EQ(video.value("width").toInt(), 64);
    EXPECT_EQ(video.value("height").toInt(), 48);
    EXPECT_EQ(video.value("avg_frame_rate").toString(), "25/1");
    EXPECT_TRUE(QFileInfo::exists(s.dir.filePath("out/clip_ai_tmp/mine.txt")));
    // With clip_ai_tmp already taken, the run needs another name for its work folder; this checks
    // that none with the suffix _2 is left behind.
    EXPECT_FALSE(QFileInfo::exists(s.dir.filePath("out/clip_ai_tmp_2")));
    const QStringList status = s.t.view.status();
    EXPECT_TRUE(status.contains("🎨 AI Upscaling first: clip.mkv"));
    EXPECT_TRUE(status.contains("🎬 Now encoding from AI-upscaled frames: clip.mkv"));
    // The profile appears in lower case because the label is normalised before it is used, and
    // "vf=none" stands for the empty filter.
    EXPECT_TRUE(s.t.view.debug().contains("AI step 1: extracting frames... (profile=fast (a), vf=none)"));
    EXPECT_TRUE(s.t.view.debug().contains("fake engine: scale=2 model=realesr-animevideov3-x2"));
    EXPECT_TRUE(s.t.view.history().last().startsWith("clip.mkv: ✅ Encoded with AI Upscaling ("));
    EXPECT_EQ(s.t.view.current_file(), "Now encoding (AI): clip.mkv");
}

TEST(AiPipeline, TargetResolutionAndRemovedAudio)
{
    AiSetup s;
    QDir().mkpath(s.dir.filePath("in"));
    const QString clip = test::make_clip(s.dir.filePath("in"), "a.mp4", 0.4, "32x24");
    // No model is chosen in this test, and the engine line expected at the end shows scale 4. The
    // 32x24 frames thus grow to 128x96 before the final encode brings them to 96x54.
    s.t.ctx.settings.resolution.set("96x54");
    s.t.ctx.settings.remove_audio.set(true);
    s.t.ctx.settings.output_format.set("mkv");
    ASSERT_TRUE(encode_one_file(s.t.ctx, clip, s.dir.filePath("out")).ok);
    const QJsonObject p = probe(s.dir.filePath("out/a.mkv"));
    EXPECT_EQ(stream_types(p), QStringList{"video"});
    EXPECT_EQ(p.value("streams").toArray().first().toObject().value("width").toInt(), 96);
    EXPECT_TRUE(s.t.view.debug().contains("fake engine: scale=4 model=realesrgan-x4plus"));
}

TEST(AiPipeline, FailuresEndTheFileAndRemoveTheWorkFolder)
{
    // The three failures share one setup and one output folder, so the check at the end covers
    // what each of them may have left.
    AiSetup s;
    QDir().mkpath(s.dir.filePath("in"));
    const QString silent = test::make_clip(s.dir.filePath("in"), "silent.mp4", 0.4, "32x24", false);
    const QString clip = test::make_clip(s.dir.filePath("in"), "clip.mp4", 0.4, "32x24");
    {
        SCOPED_TRACE("no audio to copy");
        // Audio removal is not switched on, so the pipeline tries to copy a track this clip does
        // not have and ends before the engine starts.
        EXPECT_FALSE(encode_one_file(s.t.ctx, silent, s.dir.filePath("out")).ok);
        EXPECT_TRUE(s.t.view.status().contains("❌ Failed to extract audio for AI pipeline."));
    }
    {
        SCOPED_TRACE("engine fails");
        ScopedEnv mode("KORVA_FAKE_ENGINE_MODE", "fail");
        EXPECT_FALSE(encode_one_file(s.t.ctx, clip, s.dir.filePath("out")).ok);
        EXPECT_EQ(s.t.view.status().last(), "❌ AI upscaler exited with code 3");
    }
    {
        SCOPED_TRACE("force stop while the engine works");
        ScopedEnv mode("KORVA_FAKE_ENGINE_MODE", "hang");
        const int children = ChildProcess::running_count();  // the loopback server
        // The view still holds the lines of the earlier blocks, so the thread must wait for the
        // count to rise; testing for the mere presence of the line could stop the run too early.
        const qsizetype engine_runs = s.t.view.status().filter("🚀 Running AI upscaler:").size();
        // encode_one_file blocks until the file ends, so the stop has to come from a second
        // thread.
        std::thread stopper([&] {
            test::wait_until([&] { return s.t.view.status().filter("🚀 Running AI upscaler:").size() > engine_runs; });
            s.t.ctx.run.force_stopping = true;
        });
        EXPECT_FALSE(encode_one_file(s.t.ctx, clip, s.dir.filePath("out")).ok);
        // The thread uses locals of this block by reference, and destroying a std::thread that is
        // still joinable ends the program, so it is joined before the block closes.
        stopper.join();
        EXPECT_EQ(s.t.view.status().last(), "💥 Force stop during AI upscaling – killing AI process.");
        EXPECT_EQ(ChildProcess::running_count(), children);
    }
    // Nothing but the (empty) output folder is left.
    EXPECT_EQ(QDir(s.dir.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
}

namespace {

// pix_fmt and profile of the first video stream.
QPair<QString, QString> picture_format(const QString& path)
{
    const QJsonObject video = probe(path).value("streams").toArray().first().toObject();
    return {video.value("pix_fmt").toString(), video.value("profile").toString()};
}

}  // namespace

// The frames reach the encoder as RGB images; the output must still have the
// pixel format (and so the profile) of the plain encode of the same source.
TEST(AiPipeline, OutputHasThePixelFormatOfThePlainEncode)
{
    AiSetup s;
    QDir().mkpath(s.dir.filePath("in"));
    const QString usual = test::make_clip(s.dir.filePath("in"), "usual.mp4", 0.4, "32x24", false);
    const QString full_chroma = s.dir.filePath("in/full.mkv");
    ASSERT_TRUE(
        run_child(test::ffmpeg(), {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=25:duration=0.4",
                                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p", full_chroma})
            .ok());
    struct Case {
        const char* encoder;
        QString source;
        const char* pix_fmt;
        const char* profile;
    } cases[] = {
        {"libx265", usual, "yuv420p", "Main"},
        {"libx264", usual, "yuv420p", "High"},
        {"libx264", full_chroma, "yuv420p", "High"},  // 4:4:4 becomes 4:2:0 for players, on both roads
    };
    // The sources have no audio track. Without this setting the AI road would stop at the audio
    // extraction, as in the failure test above.
    s.t.ctx.settings.remove_audio.set(true);
    s.t.ctx.settings.upscale_ai_model.set("AnimeVideo v3 (2×)");
    s.t.ctx.settings.preset.set("fast");  // the default speed: x264 gives "High", not the ultrafast baseline
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 from %2").arg(c.encoder, c.source).toStdString());
        s.t.ctx.settings.encoder.set(c.encoder);
        // Each case writes to folders of its own, such as plain-libx264usual and ai-libx264usual,
        // because an output that already exists makes the encoder skip the file.
        const QString tag = QString::fromLatin1(c.encoder) + QFileInfo(c.source).baseName();
        s.t.ctx.settings.upscale_mode.set("none");
        const EncodeOutcome plain = encode_one_file(s.t.ctx, c.source, s.dir.filePath("plain-" + tag));
        s.t.ctx.settings.upscale_mode.set("ai");
        const EncodeOutcome ai = encode_one_file(s.t.ctx, c.source, s.dir.filePath("ai-" + tag));
        // The outputs are dereferenced below, so the test must stop here if one of them is absent.
        ASSERT_TRUE(plain.ok && plain.output && ai.ok && ai.output) << s.t.view.status().join('\n').toStdString();
        EXPECT_EQ(picture_format(*ai.output), picture_format(*plain.output));
        // The fixed values are needed as well: two files that cannot be probed would both give a
        // pair of empty strings and compare equal.
        EXPECT_EQ(picture_format(*ai.output), qMakePair(QString(c.pix_fmt), QString(c.profile)));
    }
}

// "%" starts a placeholder in ffmpeg's image-sequence patterns; folders and
// names holding one still go through every stage.
TEST(AiPipeline, PercentSignsInPathsGoThroughEveryStage)
{
    AiSetup s;
    const QString folder = s.dir.filePath("in 100%");
    QDir().mkpath(folder);
    // The name holds both a percent sign followed by a space and a real-looking %d, while the
    // folder ends in a percent sign, so an unescaped path would change the pattern in more than
    // one way.
    const QString clip = test::make_clip(folder, "50% off %d.mp4", 0.4, "32x24");
    ASSERT_FALSE(clip.isEmpty());
    // No destination: the output folder "in 100%_converted" holds the work folder too.
    const EncodeOutcome outcome = encode_one_file(s.t.ctx, clip, QString());
    ASSERT_TRUE(outcome.ok) << s.t.view.status().join('\n').toStdString();
    const QString out = s.dir.filePath("in 100%_converted/50% off %d.mp4");
    EXPECT_EQ(outcome.output, out);
    EXPECT_EQ(stream_types(probe(out)), (QStringList{"video", "audio"}));
    EXPECT_EQ(QDir(s.dir.filePath("in 100%_converted")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"50% off %d.mp4"})
        << "the work folder is gone";
}

TEST(AiPipeline, ThePercentLabelKeepsItsTextUntilTheFirstProgressLine)
{
    AiSetup s;
    QDir().mkpath(s.dir.filePath("in"));
    const QString clip = test::make_clip(s.dir.filePath("in"), "a.mp4", 0.4, "32x24", false);
    s.t.ctx.settings.remove_audio.set(true);
    // This becomes entry 0 of both lists read below, so entry 1 is the first update made by the
    // run itself.
    s.t.view.set_progress(37.5, "37.5%");  // what the previous file left
    ASSERT_TRUE(encode_one_file(s.t.ctx, clip, s.dir.filePath("out")).ok);
    const std::vector<double> bars = s.t.view.progress();
    const QStringList labels = s.t.view.progress_labels();
    ASSERT_GE(bars.size(), 2u);
    EXPECT_EQ(bars[1], 0.0);        // the bar starts again at the final encode
    EXPECT_EQ(labels[1], "37.5%");  // while its label keeps the old text
    // An empty QString equals a null one, so this finds an empty label of either kind.
    EXPECT_FALSE(labels.contains(QString())) << labels.join(", ").toStdString();
}
