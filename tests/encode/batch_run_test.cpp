/*
 * Runs encode_worker over whole folder trees and checks what it encodes, what it reports and,
 * above all, what it deletes. A BatchFixture supplies a source folder and a test context; each
 * test fills the tree, sets options, runs the worker and then reads the view's lines and the disk.
 * Where a test needs a certain outcome, a small shell script takes the place of ffmpeg and copies
 * a ready clip, writes junk or fails. The random-tree tests work out in advance which files may
 * disappear and compare that with the tree afterwards. Two small clips are made once and shared by
 * the tests as copies.
 */
#include "encode/batch_run.h"
#include "encode/folder_cleanup.h"
#include "media/child_process.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korva;
using test::raw_exists;
using test::read_all;
using test::write_file;
using test::write_raw_name;

namespace {

// QFile::copy does not overwrite, so a target that already exists counts as a failure. The ASSERT
// leaves only this helper; the calling test goes on.
void copy_file(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
}

// One tiny clip made once and copied wherever a test needs a video.
const QString& template_clip()
{
    // The clip is made at the first call and lives until the program ends. The folder is declared
    // first so that it exists before the clip and outlives the string. Tests must copy the file,
    // since many of them delete their sources.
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
        // No destination is set here, so outputs go to sibling folders: src/a/x.mp4 ends up in
        // src/a_converted, while files directly in src go to src_converted, outside the source.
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
    // A file that is no video causes no message: the status list is compared as a whole and holds
    // just the closing line.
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
    // A hidden folder is skipped for its own name only. The walk still goes down into it, which is
    // why thumbs, one level deeper, is encoded although .cache is not.
    f.add_video(".cache/hidden.mp4");
    f.add_video(".cache/thumbs/thumb.mp4");
    f.add_video("windows-tips/tip.mp4");
    encode_worker(f.t.ctx);
    EXPECT_TRUE(QFileInfo::exists(f.dir.filePath("src_converted/Movie.mp4")));
    EXPECT_TRUE(QFileInfo::exists(f.src(".cache/thumbs_converted/thumb.mp4")));
    EXPECT_FALSE(QFileInfo::exists(f.src(".cache_converted/hidden.mp4")));
    EXPECT_FALSE(QFileInfo::exists(f.src("windows-tips_converted")));
    // Of the five videos, two count: Movie.MKV, whose upper-case extension is accepted, and
    // thumb.mp4. The others fall to the sample name, the hidden folder and the skip word.
    EXPECT_EQ(f.t.ctx.run.total_videos, 2);
    EXPECT_TRUE(f.t.view.debug().contains("Skipping folder: " + f.src(".cache")));
    EXPECT_TRUE(f.t.view.debug().contains("Skipping folder: " + f.src("windows-tips")));
    EXPECT_TRUE(f.t.view.status().contains("✅ Done: Movie.MKV"));
    EXPECT_EQ(f.t.view.status().last(), "🎉 All done.");
    EXPECT_TRUE(f.t.view.stats().startsWith("🗂️ Total Files Encoded: 2/2"));
    const QStringList commands = f.t.view.debug().filter("Running FFmpeg command: ");
    ASSERT_EQ(commands.size(), 2);
    // The source folder's own files come before those of its subfolders, so Movie.MKV is the first
    // command.
    EXPECT_TRUE(commands[0].contains(" -i " + f.src("Movie.MKV") + " "));
}

TEST(FolderRun, SourcePathWithASkipWordSkipsEverything)
{
    test::TestContext t;
    QTemporaryDir dir;
    copy_file(template_clip(), dir.filePath("old_converted/a.mp4"));
    // The skip word is looked for in the path of the source folder as well, so pointing a run at
    // an earlier output folder encodes nothing.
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
    // With one destination for all folders, a/clip.mp4 and b/clip.mp4 both aim at out/clip.mp4.
    // The first one is encoded and the second finds the output in place.
    f.t.ctx.settings.dest_folder.set(f.dir.filePath("out"));
    encode_worker(f.t.ctx);
    const QStringList s = f.t.view.status();
    EXPECT_TRUE(s.contains("⚠️ Skipping clip.mp4 – output already exists: " + f.dir.filePath("out/clip.mp4")));
    EXPECT_TRUE(s.contains("⚠️ Skipping other.mp4 – output already exists: " + f.dir.filePath("out/other.mp4")));
    EXPECT_TRUE(s.contains("⚠️ Could not retrieve ffprobe info for broken.mp4"));
    QFile precious(f.dir.filePath("out/other.mp4"));
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), "precious");
    // The four are a/clip.mp4, which is encoded, b/clip.mp4 and c/other.mp4, whose outputs exist,
    // and c/broken.mp4, which cannot be probed. Just the first counts as encoded.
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
    // The stop is requested before the run begins, yet 2.mp4 is still encoded: the flag is looked
    // at after a file that reached ffmpeg, and 1.mp4 ends before that point.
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
        const ChildResult probe =
            run_child(test::ffprobe(),
                      {"-v", "error", "-show_entries", "stream=codec_type:stream_tags=title", "-of", "json",
                       f.dir.filePath(QStringLiteral("src_converted/%1.mkv").arg(ep))},
                      ChildOptions{false, false, 5000, {}, {}});
        const QJsonArray streams = QJsonDocument::fromJson(probe.output).object().value("streams").toArray();
        QStringList titles;
        for (const QJsonValue& st : streams)
            if (st.toObject().value("codec_type").toString() == "subtitle")
                titles << st.toObject().value("tags").toObject().value("title").toString();
        // Both subtitle files of the folder are embedded in each video. For ep2 the order must be
        // ep2, ep1, which plain alphabetical order would not give; value(0) yields an empty string
        // if there is no title.
        EXPECT_EQ(titles.size(), 2) << ep;
        EXPECT_EQ(titles.value(0), ep);
    }
}

TEST(FolderRun, VanishingSourcesAreReportedAndTheRunGoesOn)
{
    BatchFixture f;
    f.add_video("a/1.mp4");
    f.add_video("b/2.mp4");
    // The delay opens a window between choosing a file and encoding it. The other thread waits for
    // the message that starts this window and removes the folder inside it.
    f.t.ctx.settings.delay.set(1);
    std::thread remover([&] {
        test::wait_until([&] { return f.t.view.status().contains("🕐 Waiting 1 seconds before encoding 1.mp4..."); });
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
    f.t.ctx.tools.ffmpeg =
        test::encode_stand_in(f.dir.path(), "lying-ffmpeg", "for last; do :; done\necho junk > \"$last\"\n");
    // With both deletion settings on, the input stays because its output failed the verification,
    // not because nobody asked for a deletion.
    f.t.ctx.settings.delete_input_file.set(true);
    f.t.ctx.settings.delete_original.set(true);
    encode_worker(f.t.ctx);
    EXPECT_TRUE(QFileInfo::exists(f.src("a/keep.mp4")));
    EXPECT_TRUE(f.t.view.status().contains("⚠️ Output not verified; keeping input: " + f.src("a/keep.mp4")));
}

namespace {

// The order must match the tag array in the random-tree test, which indexes it with the value of
// the fate; the draw of 0 to 5 there also depends on there being six values.
enum class Fate { Success, Fail, Unverified, Unprobeable, Existing, Skipped };

// A stand-in ffmpeg: copies `made` (the template clip unless told) to the
// output, fails for sources named "fail", writes junk for sources named "junk".
QString fate_ffmpeg(const QString& folder, const QString& made = template_clip())
{
    // The first loop leaves the last argument, the output path, in $last. The second keeps the
    // value after the first -i as the source, so later inputs do not replace it. The patterns look
    // at the whole source path, so a folder named with "fail" or "junk" would change the outcome
    // too. The clip path is put between single quotes and must not contain one.
    return test::encode_stand_in(
        folder, "fate-ffmpeg",
        QStringLiteral(
            "for last; do :; done\nsrc=\nprev=\nfor a; do [ \"$prev\" = -i ] && [ -z \"$src\" ] && src=$a; prev=$a; done\n"
            "case \"$src\" in *fail*) echo 'Error: failing'; exit 1;; *junk*) echo junk > \"$last\"; exit 0;; esac\n"
            "cp '%1' \"$last\"\n")
            .arg(made));
}

bool beneath(const QString& path, const QString& folder)
{
    // The added slash keeps siblings apart: src/d1_converted/x.mp4 starts with src/d1 but is not
    // beneath it. A folder is not beneath itself either.
    return path.startsWith(folder + "/");
}

}  // namespace

TEST(FolderCleanup, NeverDeletesUnconvertedVideosOrOutputsOnRandomTrees)
{
    // Fixed seeds make each tree the same on every run, so a failure can be repeated from the seed
    // printed in its message.
    for (quint32 seed : {1u, 2u, 3u}) {
        QRandomGenerator rng(seed);
        BatchFixture f;
        f.t.ctx.tools.ffmpeg = fate_ffmpeg(f.dir.path());
        f.t.ctx.settings.delete_original.set(true);
        f.t.ctx.settings.delete_input_file.set(rng.bounded(2) == 0);
        f.t.ctx.settings.skip_if_same_resolution.set(true);
        f.t.ctx.settings.resolution.set("1280x720");  // only the sources made at 1280x720 are skipped
        // The empty string stands for the source folder itself. Each new folder picks its parent
        // from those already listed, so the tree can grow deep. Folders exist on disk only once a
        // video is put in them.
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
            // The running number keeps the names unique, so two sources never aim at the same
            // output and the fate of each depends on its tag alone.
            const QString rel =
                (folder.isEmpty() ? "" : folder + "/") + QStringLiteral("v%1_%2.mp4").arg(i).arg(tag[int(fate)]);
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
            // An unverified encode leaves its junk file on disk too, so that output is expected to
            // exist and counts against deleting a folder above it.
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
            const QString folder = folder_rel.isEmpty() ? f.dir.filePath("src") : f.src(folder_rel);
            bool holds_video = false, allowed = true;
            for (auto it = fates.begin(); it != fates.end(); ++it) {
                if (QFileInfo(it.key()).absolutePath() == folder)
                    holds_video = holds_video || it.value() != Fate::Unprobeable;
                // One video beneath the folder that was not converted, at any depth, is enough to
                // keep the folder.
                if (beneath(it.key(), folder) && it.value() != Fate::Success)
                    allowed = false;
            }
            // An output goes next to its source's folder. For d0/d1/v3_ok.mp4 it lies in
            // d0/d1_converted, which does not stand in the way of deleting d1 but does protect d0.
            for (const QString& out : outputs)
                allowed = allowed && !beneath(out, folder);
            // Folders without a video of their own are left unchecked here, since the listed name
            // may not even exist on disk.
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
    // A folder that is not there counts as a failure with a message, not as one already deleted.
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

namespace {

// Every entry beneath `root` (links not followed), with what it holds: file
// bytes, a link's target, or nothing for a folder.
QMap<QString, QByteArray> tree_state(const QString& root)
{
    QMap<QString, QByteArray> state;
    // Hidden and System are needed to see everything: without System, Qt leaves out broken links
    // and special files, and their loss would go unnoticed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The link test must come first, because isDir() follows links and would record a link to
        // a folder as a plain folder.
        state[path] = info.isSymLink() ? ("-> " + info.symLinkTarget().toUtf8())
                      : info.isDir()   ? QByteArray("dir")
                                       : read_all(path);
    }
    return state;
}

}  // namespace

TEST(FolderCleanup, OnHostileTreesOnlyVerifiedSourcesAndTheirCompanionsEverGo)
{
    // Counts deletions over all seeds, so that the test can tell at the end whether the deletion
    // code was reached at all.
    int folders_deleted = 0;
    for (quint32 seed = 11; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        QRandomGenerator rng(seed);
        BatchFixture f;
        test::TestContext& t = f.t;
        // Its outputs are what the run asks for: pictures of the run's size.
        t.ctx.tools.ffmpeg = fate_ffmpeg(f.dir.path(), large_clip());
        t.ctx.settings.delete_original.set(true);
        t.ctx.settings.delete_input_file.set(rng.bounded(2) == 0);
        t.ctx.settings.skip_if_same_resolution.set(true);
        t.ctx.settings.resolution.set("1280x720");

        // Folders, some hidden or carrying a skip word: their videos are never selected.
        QStringList folders{""};
        for (int i = 0; i < 12; ++i) {
            const QString parent = folders[rng.bounded(folders.size())];
            const char* kinds[] = {"d", "d", "d", ".hidden", "old_converted"};
            folders << (parent.isEmpty() ? "" : parent + "/") +
                           QStringLiteral("%1%2").arg(kinds[rng.bounded(5)]).arg(i);
        }
        // Unlike in the simpler random test, every folder is made up front, so empty ones are part
        // of the tree.
        for (const QString& folder : folders)
            QDir().mkpath(f.src(folder));
        const auto rel = [](const QString& folder, const QString& name) {
            return folder.isEmpty() ? name : folder + "/" + name;
        };
        // Hidden last names and skip words anywhere keep a folder's videos out of the run.
        const auto selected = [](const QString& folder) {
            // The hidden test looks at the last name only, the skip word at the whole relative
            // path: .hidden3/d4 is selected, old_converted5/d6 is not.
            return !QFileInfo(folder).fileName().startsWith('.') && !folder.contains("converted");
        };
        QSet<QString> may_go;  // sources that will be verified, and their companions
        for (int i = 0; i < 16; ++i) {
            const QString folder = folders[rng.bounded(folders.size())];
            // Draws 0 to 3 give 0 and draw 4 gives 1, which together are the good encodes; draws 5
            // to 9 give the kinds 2 to 6, one each.
            const int kind = std::max(0, int(rng.bounded(10)) - 3);  // half of them good encodes
            const QString stem = QStringLiteral("v%1").arg(i);
            switch (kind) {
            case 0:
            case 1: {  // a good encode, with companions
                f.add_video(rel(folder, stem + "_ok.mp4"));
                if (selected(folder))
                    may_go << f.src(rel(folder, stem + "_ok.mp4"));
                // Companions share the stem of their video. They may go only when the video is
                // selected, because an unselected video is not encoded and must keep everything
                // beside it.
                for (const QString& companion : {stem + "_ok.srt", stem + "_ok-poster.jpg", stem + "_ok.nfo"}) {
                    write_file(f.src(rel(folder, companion)), "1\n00:00:00,000 --> 00:00:01,000\nhi\n");
                    if (selected(folder))
                        may_go << f.src(rel(folder, companion));
                }
                break;
            }
            case 2: f.add_video(rel(folder, stem + "_fail.mp4")); break;
            case 3: f.add_video(rel(folder, stem + "_junk.mp4")); break;         // output not verified
            case 4: f.add_video(rel(folder, "sample_" + stem + ".mp4")); break;  // file skip word
            case 5: write_file(f.src(rel(folder, stem + "_notes.txt")), "mine"); break;
            case 6: copy_file(large_clip(), f.src(rel(folder, stem + "_skipped.mp4"))); break;
            }
        }
        for (int i = 0; i < 2; ++i)
            write_file(f.src(rel(folders[rng.bounded(folders.size())], "folder.jpg")), "art");
        const QString unreadable_folder = folders[rng.bounded(folders.size())];
        const QString unreadable_in = unreadable_folder.isEmpty() ? f.dir.filePath("src") : f.src(unreadable_folder);
        // The byte 0xff is not valid UTF-8, so a QString cannot carry this name. The file is
        // therefore written and later looked up through helpers that take raw bytes.
        write_raw_name(unreadable_in, "name\xff.mp4");

        // Links inside the tree: to a folder outside, to a file outside, to a folder inside.
        const QString outside = f.dir.filePath("outside");
        write_file(outside + "/precious.mp4", "outside video");
        write_file(outside + "/precious_ok.srt", "outside subtitle");
        // Neither link is added to may_go, so the links themselves must survive as well as the
        // files they lead to.
        ASSERT_TRUE(QFile::link(outside, f.src(rel(folders[rng.bounded(folders.size())], "to-outside"))));
        ASSERT_TRUE(
            QFile::link(outside + "/precious.mp4", f.src(rel(folders[rng.bounded(folders.size())], "linked.mp4"))));
        // A walk that followed this link would meet any videos of the last folder a second time.
        ASSERT_TRUE(QFile::link(f.src(folders.last()), f.src(rel(folders[1], "to-inside"))));
        // Half the runs write into a folder inside the source, reached through a link from outside it.
        if (rng.bounded(2) == 0) {
            const QString inside = f.src(rel(folders[rng.bounded(folders.size())], "outputs"));
            QDir().mkpath(inside);
            ASSERT_TRUE(QFile::link(inside, f.dir.filePath("dest-link")));
            // The destination as given lies outside the source although it leads inside, so
            // comparing the two paths as text would not show that the folders above it hold
            // outputs.
            t.ctx.settings.dest_folder.set(f.dir.filePath("dest-link"));
        }

        // Taken after the last change to the tree and over the whole temporary folder, so that
        // changes outside the source show up too.
        const QMap<QString, QByteArray> before = tree_state(f.dir.path());
        encode_worker(t.ctx);
        const QMap<QString, QByteArray> after = tree_state(f.dir.path());

        for (const FileResult& r : t.ctx.folder_results.results()) {
            if (r.output) {
                EXPECT_TRUE(QFileInfo::exists(*r.output)) << "lost output " << r.output->toStdString();
            }
        }
        for (auto it = before.begin(); it != before.end(); ++it) {
            const QString& path = it.key();
            if (after.contains(path)) {
                // Surviving files and links must hold exactly what they held before; for a folder
                // it is enough that it is still there.
                if (it.value() != "dir") {
                    EXPECT_EQ(after[path], it.value()) << "changed " << path.toStdString();
                }
                continue;
            }
            // Any folder may be gone, because its content is checked entry by entry: a folder
            // deleted wrongly shows up through the files it held. folder.jpg belongs to no single
            // video, so it is allowed by name and not listed in may_go.
            const bool folder = it.value() == "dir";
            EXPECT_TRUE(path.startsWith(f.src(""))) << "touched outside the source: " << path.toStdString();
            EXPECT_TRUE(folder || may_go.contains(path) || QFileInfo(path).fileName() == "folder.jpg")
                << "deleted " << path.toStdString();
        }
        EXPECT_TRUE(raw_exists(unreadable_in, "name\xff.mp4"));
        // The warning must appear exactly when the folder is one the run reads; in a skipped
        // folder the name is not mentioned.
        EXPECT_EQ(t.view.status().contains("⚠️ Skipping a file whose name cannot be read in " + unreadable_in),
                  selected(unreadable_folder));
        folders_deleted += t.view.status().filter("🧹 Deleted original folder").size();
        // The folder holding the unreadable name stays, so the temporary folder needs help to go.
        delete_folder_tree(unreadable_in, nullptr);
    }
    // If no tree allowed a deletion, the checks above would pass without having tested anything.
    EXPECT_GT(folders_deleted, 0) << "the trees never allowed a deletion: the test proves nothing";
}

TEST(FolderCleanup, KeepsFoldersWithFilesTheRunDidNotEncodeAndSaysSo)
{
    BatchFixture f;
    for (const char* video :
         {"a.mp4", "Movies/movie.mp4", "sample_trailer.mp4", ".hidden/h.mp4", "old_converted/oc.mp4"})
        f.add_video(video);
    // This picture matches no video's name, so it counts as the user's own file, unlike
    // movie-poster.jpg below, which goes with movie.mp4.
    write_file(f.src("holiday.jpg"), "photo");
    for (const char* companion :
         {"Movies/movie.en.srt", "Movies/movie-poster.jpg", "Movies/folder.jpg", "Movies/Thumbs.db"})
        write_file(f.src(companion), "companion");
    f.t.ctx.settings.delete_original.set(true);
    encode_worker(f.t.ctx);

    const QStringList s = f.t.view.status();
    EXPECT_TRUE(s.contains("🧹 Deleted original folder (manually cleaned): " + f.src("Movies")))
        << s.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(f.src("Movies")));
    // The run's own outputs are named as outputs, not counted with the files it did not encode.
    const QString keeping =
        "⚠️ Keeping folder " + f.dir.filePath("src") + ": it holds 4 file(s) this run did not encode, e.g. ";
    // The four are sample_trailer.mp4, .hidden/h.mp4, old_converted/oc.mp4 and holiday.jpg. The
    // encoded a.mp4 is not counted, and Movies is already gone when its parent is judged.
    const QStringList kept = s.filter(keeping);
    ASSERT_EQ(kept.size(), 1) << s.join('\n').toStdString();
    EXPECT_TRUE(kept[0].endsWith("; it holds this run's output Movies_converted")) << kept[0].toStdString();
    // a.mp4 is in this list although it was encoded: the folder around it is kept, and the file
    // stays with it.
    for (const char* kept : {"a.mp4", "sample_trailer.mp4", ".hidden/h.mp4", "old_converted/oc.mp4", "holiday.jpg"})
        EXPECT_TRUE(QFileInfo::exists(f.src(kept))) << kept;
    EXPECT_TRUE(QFileInfo::exists(f.dir.filePath("src_converted/a.mp4")));
    EXPECT_TRUE(QFileInfo::exists(f.src("Movies_converted/movie.mp4")));
}

TEST(FolderCleanup, AFolderSwappedDuringTheRunIsNeverFollowed)
{
    struct Case {
        const char* name;
        const char* swap;  // what the encode does to the source's folder
        QString message;
    };
    // In the first case the path turns into a link. In the second it is a real folder again, with
    // a file of the same name in it, so a check for links or names would notice nothing and the
    // folder's identity has to be compared.
    const std::vector<Case> cases{
        {"swapped for a link", "mv \"$dir\" \"$dir-moved\" && ln -s \"$outside\" \"$dir\"", "is a link"},
        {"swapped for another folder", "mv \"$dir\" \"$dir-moved\" && cp -r \"$outside\" \"$dir\"",
         "was replaced during the run"},
    };
    for (const bool to_trash : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(to_trash ? "to the trash" : "deleted");
            BatchFixture f;
            // The user's trash lies beneath XDG_DATA_HOME, so this keeps the runs that delete to
            // the trash away from the real one.
            const test::ScopedEnv data("XDG_DATA_HOME", f.dir.filePath("data").toUtf8());
            f.t.ctx.settings.delete_to_trash.set(to_trash);
            f.add_video("a/in.mp4");
            const QString outside = f.dir.filePath("outside");
            // The file has the same name as the source, so a deletion that simply followed the old
            // path would hit this one.
            write_file(outside + "/in.mp4", "outside, same name");
            write_file(outside + "/other.txt", "outside");
            // An encode that, once done, swaps the source's folder before the deletion step runs.
            f.t.ctx.tools.ffmpeg =
                test::encode_stand_in(f.dir.path(), "swapping-ffmpeg",
                                      QStringLiteral(
                                          "for last; do :; done\ncp '%1' \"$last\"\ndir='%2'\noutside='%3'\n%4\n")
                                          .arg(template_clip(), f.src("a"), outside, QString::fromLatin1(c.swap)));
            f.t.ctx.settings.delete_original.set(true);
            f.t.ctx.settings.delete_input_file.set(true);
            const auto before = tree_state(outside);
            encode_worker(f.t.ctx);
            const QStringList s = f.t.view.status();
            EXPECT_EQ(tree_state(outside), before);
            EXPECT_TRUE(QFileInfo::exists(f.src("a-moved/in.mp4"))) << "the source that was encoded is kept";
            EXPECT_EQ(s.filter("⚠️ Could not delete input file: " + f.src("a/in.mp4")).size(), 1)
                << s.join('\n').toStdString();
            // The file and the folder are refused separately, with one message each; the folder's
            // message ends with the reason that belongs to the case.
            const QStringList folder = s.filter("⚠️ Could not delete folder: ");
            ASSERT_EQ(folder.size(), 1) << s.join('\n').toStdString();
            EXPECT_TRUE(folder[0].endsWith(c.message)) << folder[0].toStdString();
            EXPECT_TRUE(QFileInfo::exists(f.src("a_converted/in.mp4")));
        }
}

TEST(FolderCleanup, AClipRangeKeepsEveryInput)
{
    BatchFixture f;
    f.add_video("a/one.mp4");
    f.add_video("b/two.mp4");
    f.t.ctx.settings.delete_original.set(true);
    f.t.ctx.settings.delete_input_file.set(true);
    f.t.ctx.settings.clip_enabled.set(true);
    f.t.ctx.settings.clip_start.set(0.0);
    f.t.ctx.settings.clip_end.set(0.5);
    encode_worker(f.t.ctx);
    const QStringList s = f.t.view.status();
    // The warning belongs to the run and not to the file, so it appears once although there are
    // two videos.
    EXPECT_EQ(s.filter("⚠️ Clip range is on: input files and folders will not be deleted.").size(), 1);
    // It must come before the first file starts. The count above rules out an index of -1 on the
    // left, and a missing waiting line gives -1 on the right and fails the test. The pattern spans
    // the whole line because indexOf wants an exact match.
    EXPECT_LT(s.indexOf("⚠️ Clip range is on: input files and folders will not be deleted."),
              s.indexOf(QRegularExpression("^🕐 Waiting.*")));
    EXPECT_TRUE(QFileInfo::exists(f.src("a/one.mp4")));
    EXPECT_TRUE(QFileInfo::exists(f.src("b/two.mp4")));
    EXPECT_TRUE(QFileInfo::exists(f.src("a_converted/one.mp4")));
    EXPECT_TRUE(s.filter("🗑️").isEmpty() && s.filter("🧹").isEmpty()) << s.join('\n').toStdString();
}

TEST(FolderRunSubtitles, SourceFoldersAreReadNeverWritten)
{
    BatchFixture f;
    f.add_video("a/movie.mp4");
    // The bytes 0xe9 and 0xe8 are é and è in Latin-1 and are not valid UTF-8 here, so the text has
    // to be converted before it can be embedded.
    const QByteArray latin = "1\r\n00:00:00,000 --> 00:00:00,900\r\ncaf\xe9 cr\xe8me\r\n";
    write_file(f.src("a/movie.srt"), latin);
    const QString outside = f.dir.filePath("outside");
    write_file(outside + "/holiday.jpg", QByteArray("\xff\xd8\xff\xe0 not text \xe9\r\n", 16));
    write_file(outside + "/notes.srt", "1\r\n00:00:00,000 --> 00:00:00,500\r\nnotes\r\n");
    // Both links end in .srt and sit beside the video, so they look like its subtitles. Converting
    // a file in place would write through them into the outside folder.
    ASSERT_TRUE(QFile::link(outside + "/holiday.jpg", f.src("a/cover.srt")));
    ASSERT_TRUE(QFile::link(outside + "/notes.srt", f.src("a/other.srt")));
    f.t.ctx.settings.subtitle_mode.set("embed");
    f.t.ctx.settings.output_format.set("mkv");
    const auto source_before = tree_state(f.src("a"));
    const auto outside_before = tree_state(outside);
    QTemporaryDir temp;
    // Temporary copies go to a folder of the test's own, so that anything left behind can be seen
    // at the end.
    const test::ScopedEnv private_temp("TMPDIR", temp.path().toUtf8());

    encode_worker(f.t.ctx);

    EXPECT_EQ(tree_state(f.src("a")), source_before);
    EXPECT_EQ(tree_state(outside), outside_before);
    const QString output = f.src("a_converted/movie.mkv");
    ASSERT_TRUE(QFileInfo::exists(output)) << f.t.view.status().join('\n').toStdString();
    // The embedded subtitle is the converted text.
    const ChildResult text =
        run_child(test::ffmpeg(), {"-v", "error", "-i", output, "-map", "0:s:0", "-f", "srt", "-"});
    EXPECT_TRUE(QString::fromUtf8(text.output).contains(QStringLiteral("café crème"))) << text.output.toStdString();
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "the copies are removed";
}

TEST(FolderRunSubtitles, ARenamedManualFileStaysChosenForEveryVideo)
{
    BatchFixture f;
    f.add_video("a/one.mp4");
    f.add_video("b/two.mp4");
    // This file would match two.mp4 by name; the manual choice has to win over it.
    write_file(f.src("b/two.srt"), "1\n00:00:00,000 --> 00:00:00,500\nnot this one\n");
    write_file(f.dir.filePath("subs/My Movie (Final).srt"), "1\n00:00:00,000 --> 00:00:00,500\nchosen\n");
    f.t.ctx.settings.subtitle_mode.set("burn");
    f.t.ctx.settings.sanitize_subtitles.set(true);
    // Sanitising renames the file on disk: the space and the brackets each become an underscore,
    // giving My_Movie__Final_.srt. The setting must follow the new name, or the second video would
    // look for a file that is gone.
    f.t.ctx.settings.manual_subtitle_file.set(f.dir.filePath("subs/My Movie (Final).srt"));

    encode_worker(f.t.ctx);

    EXPECT_EQ(f.t.ctx.settings.manual_subtitle_file.get(), f.dir.filePath("subs/My_Movie__Final_.srt"));
    // Two lines mean that both videos used the renamed file, not just the one during which it was
    // renamed.
    EXPECT_EQ(f.t.view.status().filter("🔥 Burning subtitle: My_Movie__Final_.srt").size(), 2)
        << f.t.view.status().join('\n').toStdString();
    EXPECT_TRUE(f.t.view.status().filter("two.srt").isEmpty());
    EXPECT_TRUE(QFileInfo::exists(f.src("b_converted/two.mp4")));
}
