/*
 * Checks how an output path follows from the job settings, and how encode_one_file ends when a
 * source is encoded, skipped, refused or stopped. The encode tests build their own TestContext,
 * whose view records status lines and messages and whose run holds the skip counters and the stop
 * flag, plus a temporary folder for sources and outputs. They compare the returned outcome with
 * what the view recorded and what is on disk. An ok outcome does not mean that something was
 * encoded: existing outputs and skipped files also return ok, so the tests look at the path, the
 * status line or the counters too.
 */
#include "encode/output_naming.h"
#include "encode/single_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

#include <gtest/gtest.h>

using namespace korva;
using test::read_all;
using test::write_file;

namespace {

// Files in `folder` whose names mark them as unfinished encodes.
QStringList partial_files(const QString& folder)
{
    // The trailing star also catches numbered names such as clip.korva-partial-2.mp4. A folder
    // that does not exist gives an empty list too, so check that the output exists before relying
    // on an empty result.
    return QDir(folder).entryList({"*.korva-partial*"}, QDir::Files);
}

}  // namespace

TEST(OutputNaming, FollowsDestinationAndSuffixSettings)
{
    // The first two rows fix the fallbacks: a given destination ignores the folder suffix (/out
    // stays /out), and a suffix that is switched on but empty or only spaces becomes _converted.
    // In the fifth row only the last extension is replaced, so my.holiday.2024 keeps its dots.
    struct Case {
        const char* source;
        const char* destination;
        bool append_folder;
        const char* folder_suffix;
        bool append_filename;
        const char* filename_suffix;
        const char* format;
        const char* expected;
    } cases[] = {
        {"/videos/a/clip.mkv", "/out", true, "_converted", true, "", "mp4", "/out/clip_converted.mp4"},
        {"/videos/a/clip.mkv", "", true, "   ", false, "", "mp4", "/videos/a_converted/clip.mp4"},
        {"/videos/a/clip.mkv", "", true, "_small", true, "_x265", "mkv", "/videos/a_small/clip_x265.mkv"},
        {"/videos/a/clip.mkv", "", false, "", false, "", "mkv", "/videos/a/clip.mkv"},  // the source itself
        {"/videos/a/my.holiday.2024.MOV", "/out", false, "", false, "", "webm", "/out/my.holiday.2024.webm"},
    };
    for (const Case& c : cases) {
        // Fresh settings for every row, so no suffix or format carries over from the row before.
        JobSettings s("Linux");
        s.append_folder.set(c.append_folder);
        s.folder_suffix.set(c.folder_suffix);
        s.append_filename.set(c.append_filename);
        s.filename_suffix.set(c.filename_suffix);
        s.output_format.set(c.format);
        EXPECT_EQ(output_path_for(s, c.source, output_folder_for(s, c.source, c.destination)), c.expected) << c.source;
    }
    // The marker goes before the extension, so the unfinished file still ends in .mp4.
    EXPECT_EQ(partial_path_for("/out/clip.mp4"), "/out/clip.korva-partial.mp4");
}

TEST(EncodeOneFile, EncodesIntoTheSiblingFolderWithoutLeftovers)
{
    test::TestContext t;
    QTemporaryDir dir;
    // Quotes, spaces and non-ASCII letters in the folder, and a file name starting with a dash,
    // break any step that goes through a shell or passes the bare name as an argument.
    const QString folder = dir.filePath("it's a \"show\" – ünï");
    QDir().mkpath(folder);
    const QString src = test::make_clip(folder, "-odd name.mkv", 1.0);
    ASSERT_FALSE(src.isEmpty());
    // The empty destination selects the sibling folder. No setting is changed here, so the
    // _converted suffix and the mp4 format expected below are the defaults.
    const EncodeOutcome outcome = encode_one_file(t.ctx, src, {});
    const QString expected = folder + "_converted/-odd name.mp4";
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.output, expected);
    EXPECT_TRUE(QFileInfo::exists(expected));
    EXPECT_TRUE(partial_files(folder + "_converted").isEmpty());
    // The whole list is compared, so an added status line fails here; the waiting line is expected
    // even with a delay of 0.
    EXPECT_EQ(t.view.status(),
              (QStringList{"🕐 Waiting 0 seconds before encoding -odd name.mkv...", "🎬 Now encoding: -odd name.mkv"}));
    EXPECT_EQ(t.view.current_file(), "Now encoding: -odd name.mkv");
    EXPECT_EQ(t.view.progress_labels().last(), "100.0%");
}

TEST(EncodeOneFile, NeverReplacesAnExistingOutput)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString src = test::make_clip(dir.path(), "clip.mkv");
    write_file(dir.filePath("out/clip.mp4"), "precious");
    const EncodeOutcome existing = encode_one_file(t.ctx, src, dir.filePath("out"));
    EXPECT_TRUE(existing.ok);
    EXPECT_EQ(existing.output, dir.filePath("out/clip.mp4"));
    EXPECT_EQ(read_all(dir.filePath("out/clip.mp4")), "precious");
    EXPECT_EQ(t.view.status().last(), "⚠️ Skipping clip.mkv – output exists: " + dir.filePath("out/clip.mp4"));

    // Output path equal to the source: reported as existing, source untouched.
    t.ctx.settings.append_folder.set(false);
    // With no destination and no folder suffix the output lands beside the source, and mkv as the
    // format makes its name clip.mkv again, which is the source path itself.
    t.ctx.settings.output_format.set("mkv");
    const QByteArray before = read_all(src);
    const EncodeOutcome same = encode_one_file(t.ctx, src, {});
    EXPECT_TRUE(same.ok);
    EXPECT_EQ(same.output, src);
    EXPECT_EQ(read_all(src), before);
}

TEST(EncodeOneFile, BadSourcesFailWithAClearLineAndTouchNothing)
{
    test::TestContext t;
    QTemporaryDir dir;
    write_file(dir.filePath("empty.mp4"), {});
    write_file(dir.filePath("notes.mkv"), "just text\n");
    const QString whole = test::make_clip(dir.path(), "whole.mp4", 1.0);
    // Keeps the first third of a valid clip, so the file starts like a real MP4 but cannot be
    // probed.
    write_file(dir.filePath("truncated.mp4"), read_all(whole).left(QFileInfo(whole).size() / 3));
    struct Case {
        const char* name;
        QString message;
    } cases[] = {
        {"empty.mp4", "⚠️ Could not retrieve ffprobe info for empty.mp4"},
        {"notes.mkv", "⚠️ Could not retrieve ffprobe info for notes.mkv"},
        {"truncated.mp4", "⚠️ Could not retrieve ffprobe info for truncated.mp4"},
        {"gone.mp4", "❌ Missing file: " + dir.filePath("gone.mp4")},
    };
    for (const Case& c : cases) {
        const EncodeOutcome outcome = encode_one_file(t.ctx, dir.filePath(c.name), dir.filePath("out"));
        EXPECT_FALSE(outcome.ok) << c.name;
        // The context is shared by all rows, but each message names its own file, so a line left
        // by the previous row cannot pass.
        EXPECT_EQ(t.view.status().last(), c.message);
    }
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{});
    EXPECT_EQ(read_all(dir.filePath("notes.mkv")), "just text\n");
    // The next file still runs.
    EXPECT_TRUE(encode_one_file(t.ctx, whole, dir.filePath("out")).ok);
}

TEST(EncodeOneFile, FailsWhenTheDestinationCannotBeCreated)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString src = test::make_clip(dir.path(), "clip.mp4");
    // A regular file as the parent makes creating the folder fail for any user, root included,
    // which a permission bit would not.
    write_file(dir.filePath("blocker"), "a file where a folder should go");
    const EncodeOutcome outcome = encode_one_file(t.ctx, src, dir.filePath("blocker/out"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(t.view.status().last().startsWith("❌ Fatal error in encode_one_file: "))
        << t.view.status().last().toStdString();
    EXPECT_EQ(read_all(dir.filePath("blocker")), "a file where a folder should go");
}

TEST(EncodeOneFile, SkipRulesCountTheFileAndWriteHistory)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString src = test::make_clip(dir.path(), "small.mp4");
    // Only this rule is on, so the test needs make_clip's result to stay below the rule's limit of
    // 1.5 Mbit/s.
    t.ctx.settings.skip_if_low_bitrate.set(true);
    const EncodeOutcome outcome = encode_one_file(t.ctx, src, dir.filePath("out"));
    EXPECT_TRUE(outcome.ok);
    // No path is what tells a rule skip from an existing output, which also returns ok but names
    // the file.
    EXPECT_FALSE(outcome.output.has_value());
    EXPECT_EQ(t.ctx.run.skipped_files, 1);
    EXPECT_EQ(t.ctx.run.skipped_size_total, QFileInfo(src).size());
    EXPECT_EQ(t.view.status().last(), "⏭ Skipping small.mp4 – matches all selected skip conditions");
    EXPECT_TRUE(t.view.history().last().startsWith("small.mp4: ⏭ Skipped ("));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/small.mp4")));
}

TEST(EncodeOneFile, AiModeWithoutEngineFailsBeforeTheSkipRulesEveryTime)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString src = test::make_clip(dir.path(), "clip.mp4");
    t.ctx.settings.upscale_mode.set("ai");
    t.ctx.settings.skip_if_low_bitrate.set(true);  // would skip, but the engine check comes first
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(encode_one_file(t.ctx, src, dir.filePath("out")).ok);
        EXPECT_EQ(t.view.status().last(), "❌ AI engine not available; aborting this file.");
    }
    // One message per attempt: the second failure is announced again, not suppressed.
    ASSERT_EQ(t.view.messages().size(), 2u);
    EXPECT_EQ(t.view.messages()[0].title, "AI Engine");
    EXPECT_EQ(t.view.messages()[0].text,
              "AI upscaling is enabled, but the engine is not installed.\n\n"
              "Please open the Upscaling tab and click 'Download / Update AI Engine…' first.");
    EXPECT_EQ(t.ctx.run.skipped_files, 0);
}

TEST(EncodeOneFile, ForceStopFailsAndLeavesNoPartialOutput)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString src = test::make_clip(dir.path(), "clip.mp4");
    t.ctx.run.force_stopping = true;
    EXPECT_FALSE(encode_one_file(t.ctx, src, dir.filePath("out")).ok);
    // The flag was set before the call, so the stop line stands alone: neither the waiting nor the
    // encoding line was reached.
    EXPECT_EQ(t.view.status(), QStringList{"❌ Force stop triggered."});

    // Stop during the encode: the run is killed at its first line and the partial file removed.
    test::TestContext during;
    during.ctx.settings.delay.set(0);
    // The first loop leaves the last argument in $last, which the script takes as the output path.
    // It writes a file there so that there is something to remove, then prints forever, so it ends
    // only when killed.
    const QString fake = test::write_script(dir.path(), "slow-ffmpeg",
                                            "for last; do :; done\necho started > \"$last\"\n"
                                            "while :; do echo frame; sleep 0.1; done\n");
    during.ctx.tools.ffmpeg = fake;
    // The flag turns on once the encode is under way.
    std::thread stopper([&] {
        // Waiting for this line matters: a flag set earlier could stop the run before the script
        // starts, repeating the case above.
        test::wait_until([&] { return during.view.status().contains("🎬 Now encoding: clip.mp4"); });
        during.ctx.run.force_stopping = true;
    });
    const EncodeOutcome outcome = encode_one_file(during.ctx, src, dir.filePath("out2"));
    // The thread refers to during, and destroying a std::thread that was not joined calls
    // std::terminate, so nothing may return from the test before this.
    stopper.join();
    EXPECT_FALSE(outcome.ok);
    // Stricter than partial_files: no file of any name may remain.
    EXPECT_TRUE(QDir(dir.filePath("out2")).entryList(QDir::Files).isEmpty());
}
