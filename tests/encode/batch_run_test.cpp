#include "encode/batch_run.h"
#include "encode/folder_cleanup.h"
#include "media/child_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace korva;
using test::read_all;
using test::write_file;

namespace {

void copy_file(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
}

// One tiny clip made once and copied wherever a test needs a video.
const QString& template_clip()
{
    static QTemporaryDir dir;
    static const QString clip = test::make_clip(dir.path(), "template.mp4", 1.0);
    return clip;
}

// A clip at the run's target size, which the same-resolution rule skips.
const QString& large_clip()
{
    static QTemporaryDir dir;
    static const QString clip = test::make_clip(dir.path(), "large.mp4", 1.0, "1280x720", false);
    return clip;
}

struct BatchFixture {
    BatchFixture()
    {
        t.ctx.settings.source_folder.set(dir.filePath("src"));
        QDir().mkpath(dir.filePath("src"));
    }
    QString src(const QString& rel) const { return QDir(dir.filePath("src")).filePath(rel); }
    void add_video(const QString& rel) { copy_file(template_clip(), src(rel)); }
    test::TestContext t;
    QTemporaryDir dir;
};

}  // namespace

TEST(FolderRun, InvalidSourceOrATreeWithoutVideos)
{
    test::TestContext t;
    t.ctx.settings.source_folder.set("/no/such/folder");
    encode_worker(t.ctx);
    EXPECT_EQ(t.view.status(), QStringList{"❌ Source folder is invalid."});
    EXPECT_TRUE(t.view.current_file().isEmpty());

    BatchFixture f;
    write_file(f.src("notes.txt"), "x");
    encode_worker(f.t.ctx);
    EXPECT_EQ(f.t.view.status(), QStringList{"🎉 All done."});
    EXPECT_EQ(f.t.view.current_file(), "Encoding complete.");
}

TEST(FolderRun, WalksSkipsAndEncodesIntoSiblingFolders)
{
    BatchFixture f;
    f.add_video("Movie.MKV");
    f.add_video("sample_movie.mp4");
    f.add_video(".cache/hidden.mp4");
    f.add_video(".cache/thumbs/thumb.mp4");
    f.add_video("windows-tips/tip.mp4");
    encode_worker(f.t.ctx);
    EXPECT_TRUE(QFileInfo::exists(f.dir.filePath("src_converted/Movie.mp4")));
    EXPECT_TRUE(QFileInfo::exists(f.src(".cache/thumbs_converted/thumb.mp4")));
    EXPECT_FALSE(QFileInfo::exists(f.src(".cache_converted/hidden.mp4")));
    EXPECT_FALSE(QFileInfo::exists(f.src("windows-tips_converted")));
    EXPECT_EQ(f.t.ctx.run.total_videos, 2);
    EXPECT_TRUE(f.t.view.debug().contains("Skipping folder: " + f.src(".cache")));
    EXPECT_TRUE(f.t.view.debug().contains("Skipping folder: " + f.src("windows-tips")));
    EXPECT_TRUE(f.t.view.status().contains("✅ Done: Movie.MKV"));
    EXPECT_EQ(f.t.view.status().last(), "🎉 All done.");
    EXPECT_TRUE(f.t.view.stats().startsWith("🗂️ Total Files Encoded: 2/2"));
    const QStringList commands = f.t.view.debug().filter("Running FFmpeg command: ");
    ASSERT_EQ(commands.size(), 2);
    EXPECT_TRUE(commands[0].contains(" -i " + f.src("Movie.MKV") + " "));
}

TEST(FolderRun, SourcePathWithASkipWordSkipsEverything)
{
    test::TestContext t;
    QTemporaryDir dir;
    copy_file(template_clip(), dir.filePath("old_converted/a.mp4"));
    t.ctx.settings.source_folder.set(dir.filePath("old_converted"));
    encode_worker(t.ctx);
    EXPECT_EQ(t.ctx.run.total_videos, 0);
    EXPECT_EQ(t.view.status(), QStringList{"🎉 All done."});
}

TEST(FolderRun, ExistingOutputsAndNameClashesAreReportedAndCounted)
{
    BatchFixture f;
    f.add_video("a/clip.mp4");
    f.add_video("b/clip.mp4");
    f.add_video("c/other.mp4");
    write_file(f.dir.filePath("out/other.mp4"), "precious");
    write_file(f.src("c/broken.mp4"), "not a video");
    f.t.ctx.settings.dest_folder.set(f.dir.filePath("out"));
    encode_worker(f.t.ctx);
    const QStringList s = f.t.view.status();
    EXPECT_TRUE(s.contains("⚠️ Skipping clip.mp4 – output already exists: " + f.dir.filePath("out/clip.mp4")));
    EXPECT_TRUE(s.contains("⚠️ Skipping other.mp4 – output already exists: " + f.dir.filePath("out/other.mp4")));
    EXPECT_TRUE(s.contains("⚠️ Could not retrieve ffprobe info for broken.mp4"));
    QFile precious(f.dir.filePath("out/other.mp4"));
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), "precious");
    EXPECT_EQ(f.t.ctx.run.completed_videos, 4);  // every file finished, by any road
    EXPECT_EQ(f.t.ctx.run.encoded_videos, 1);
    EXPECT_EQ(s.last(), "🎉 All done.");
}

TEST(FolderRun, SoftStopWaitsForAFileThatReachedFfmpeg)
{
    BatchFixture f;
    f.add_video("1.mp4");
    f.add_video("2.mp4");
    f.add_video("3.mp4");
    f.add_video("4.mp4");
    write_file(f.dir.filePath("src_converted/1.mp4"), "exists");  // 1 ends early: no stop test
    f.t.ctx.run.stopping = true;
    encode_worker(f.t.ctx);
    const QStringList s = f.t.view.status();
    EXPECT_TRUE(s.contains("✅ Done: 2.mp4"));
    EXPECT_FALSE(s.contains("🎬 Now encoding: 3.mp4"));
    EXPECT_EQ(s.last(), "🛑 Soft stop activated. Stopping after current file.");
}

TEST(FolderRun, EmbedsEachVideosOwnSubtitleFirst)
{
    BatchFixture f;
    f.add_video("ep1.mkv");
    f.add_video("ep2.mkv");
    write_file(f.src("ep1.srt"), "1\n00:00:00,000 --> 00:00:00,500\none\n");
    write_file(f.src("ep2.srt"), "1\n00:00:00,000 --> 00:00:00,500\ntwo\n");
    f.t.ctx.settings.subtitle_mode.set("embed");
    f.t.ctx.settings.output_format.set("mkv");
    encode_worker(f.t.ctx);
    for (const char* ep : {"ep1", "ep2"}) {
        const ChildResult probe = run_child(test::ffprobe(), {"-v", "error", "-show_entries", "stream=codec_type:stream_tags=title",
                                                              "-of", "json", f.dir.filePath(QStringLiteral("src_converted/%1.mkv").arg(ep))},
                                            ChildOptions{false, false, 5000, {}, {}});
        const QJsonArray streams = QJsonDocument::fromJson(probe.output).object().value("streams").toArray();
        QStringList titles;
        for (const QJsonValue& st : streams)
            if (st.toObject().value("codec_type").toString() == "subtitle")
                titles << st.toObject().value("tags").toObject().value("title").toString();
        EXPECT_EQ(titles.size(), 2) << ep;
        EXPECT_EQ(titles.value(0), ep);
    }
}

TEST(FolderRun, VanishingSourcesAreReportedAndTheRunGoesOn)
{
    BatchFixture f;
    f.add_video("a/1.mp4");
    f.add_video("b/2.mp4");
    f.t.ctx.settings.delay.set(1);
    std::thread remover([&] {
        while (!f.t.view.status().contains("🕐 Waiting 1 seconds before encoding 1.mp4..."))
            QThread::msleep(5);
        QDir(f.src("a")).removeRecursively();
    });
    encode_worker(f.t.ctx);
    remover.join();
    EXPECT_TRUE(f.t.view.status().contains("❌ Missing file: " + f.src("a/1.mp4")));
    EXPECT_TRUE(f.t.view.status().contains("✅ Done: 2.mp4"));
}

TEST(FolderRun, UnverifiedOutputKeepsItsInput)
{
    BatchFixture f;
    f.add_video("a/keep.mp4");
    // An ffmpeg that "succeeds" with a file that is no video.
    f.t.ctx.tools.ffmpeg = test::write_script(f.dir.path(), "lying-ffmpeg", "for last; do :; done\necho junk > \"$last\"\n");
    f.t.ctx.settings.delete_input_file.set(true);
    f.t.ctx.settings.delete_original.set(true);
    encode_worker(f.t.ctx);
    EXPECT_TRUE(QFileInfo::exists(f.src("a/keep.mp4")));
    EXPECT_TRUE(f.t.view.status().contains("⚠️ Output not verified; keeping input: " + f.src("a/keep.mp4")));
}

namespace {

enum class Fate { Success, Fail, Unverified, Unprobeable, Existing, Skipped };

// A stand-in ffmpeg: copies the template clip to the output, fails for sources
// named "fail", writes junk for sources named "junk".
QString fate_ffmpeg(const QString& folder)
{
    return test::write_script(folder, "fate-ffmpeg",
                              QStringLiteral("for last; do :; done\nsrc=\nprev=\nfor a; do [ \"$prev\" = -i ] && [ -z \"$src\" ] && src=$a; prev=$a; done\n"
                                             "case \"$src\" in *fail*) echo 'Error: failing'; exit 1;; *junk*) echo junk > \"$last\"; exit 0;; esac\n"
                                             "cp '%1' \"$last\"\n")
                                  .arg(template_clip()));
}

bool beneath(const QString& path, const QString& folder)
{
    return path.startsWith(folder + "/");
}

}  // namespace

TEST(FolderCleanup, NeverDeletesUnconvertedVideosOrOutputsOnRandomTrees)
{
    for (quint32 seed : {1u, 2u, 3u}) {
        QRandomGenerator rng(seed);
        BatchFixture f;
        f.t.ctx.tools.ffmpeg = fate_ffmpeg(f.dir.path());
        f.t.ctx.settings.delete_original.set(true);
        f.t.ctx.settings.delete_input_file.set(rng.bounded(2) == 0);
        f.t.ctx.settings.skip_if_same_resolution.set(true);
        f.t.ctx.settings.resolution.set("1280x720");  // only the sources made at 1280x720 are skipped
        QStringList folders{""};
        QMap<QString, Fate> fates;
        for (int i = 0; i < 10; ++i) {
            const QString parent = folders[rng.bounded(folders.size())];
            const QString folder = (parent.isEmpty() ? "" : parent + "/") + QStringLiteral("d%1").arg(i);
            folders << folder;
        }
        for (int i = 0; i < 14; ++i) {
            const QString folder = folders[rng.bounded(folders.size())];
            const Fate fate = static_cast<Fate>(rng.bounded(6));
            const char* tag[] = {"ok", "fail", "junk", "unprobeable", "existing", "skipped"};
            const QString rel = (folder.isEmpty() ? "" : folder + "/") + QStringLiteral("v%1_%2.mp4").arg(i).arg(tag[int(fate)]);
            fates[f.src(rel)] = fate;
            if (fate == Fate::Unprobeable) {
                write_file(f.src(rel), "not a video");
            } else if (fate == Fate::Skipped) {
                copy_file(large_clip(), f.src(rel));
            } else {
                f.add_video(rel);
            }
        }
        // Existing outputs sit in the sibling folder where this run would write.
        for (auto it = fates.begin(); it != fates.end(); ++it)
            if (it.value() == Fate::Existing) {
                const QFileInfo info(it.key());
                write_file(info.absolutePath() + "_converted/" + info.completeBaseName() + ".mp4", "earlier output");
            }

        encode_worker(f.t.ctx);

        // Outputs of this run, and every video that was not converted, are still there.
        QStringList outputs;
        for (auto it = fates.begin(); it != fates.end(); ++it) {
            const QFileInfo info(it.key());
            const QString output = info.absolutePath() + "_converted/" + info.completeBaseName() + ".mp4";
            if (it.value() == Fate::Success || it.value() == Fate::Unverified) {
                EXPECT_TRUE(QFileInfo::exists(output)) << "seed " << seed << ": lost output " << output.toStdString();
                outputs << output;
            }
            if (it.value() != Fate::Success) {
                EXPECT_TRUE(QFileInfo::exists(it.key())) << "seed " << seed << ": lost " << it.key().toStdString();
            }
            if (it.value() == Fate::Existing) {
                EXPECT_TRUE(QFileInfo::exists(output));
            }
        }
        // Every folder the rule allows is gone: all its videos converted, no output beneath it.
        for (const QString& folder_rel : folders) {
            const QString folder = folder_rel.isEmpty() ? f.src("").chopped(1) : f.src(folder_rel);
            bool holds_video = false, allowed = true;
            for (auto it = fates.begin(); it != fates.end(); ++it) {
                if (QFileInfo(it.key()).absolutePath() == folder)
                    holds_video = holds_video || it.value() != Fate::Unprobeable;
                if (beneath(it.key(), folder) && it.value() != Fate::Success)
                    allowed = false;
            }
            for (const QString& out : outputs)
                allowed = allowed && !beneath(out, folder);
            if (holds_video && allowed) {
                EXPECT_FALSE(QFileInfo::exists(folder)) << "seed " << seed << ": kept " << folder.toStdString();
            }
        }
    }
}

TEST(FolderCleanup, StopsAtAFolderThatCannotBeDeletedAndSaysWhy)
{
    QTemporaryDir dir;
    write_file(dir.filePath("f/a.txt"), "x");
    QString error;
    EXPECT_FALSE(delete_folder_tree(dir.filePath("missing"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(delete_folder_tree(dir.filePath("f"), &error));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("f")));

    // Links are removed, never followed.
    write_file(dir.filePath("keep/precious.txt"), "x");
    write_file(dir.filePath("g/b.txt"), "x");
    ASSERT_TRUE(QFile::link(dir.filePath("keep"), dir.filePath("g/link")));
    EXPECT_TRUE(delete_folder_tree(dir.filePath("g"), &error));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("keep/precious.txt")));
}
