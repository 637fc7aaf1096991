/*
 * Checks what is read from video files, which files and folders are picked, and how probe results
 * are remembered. Probes run against clips made on the spot, or against shell scripts put in place
 * of ffprobe through the context's tools. The counting scripts append a line to a "starts" file at
 * each run, so the cache is judged by the processes really started. Failures show as empty
 * results, and mostly also as debug lines that the test view collects.
 */
#include "media/child_process.h"
#include "media/file_selection.h"
#include "media/probe.h"
#include "media/probe_cache.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace korva;
using test::read_all;
using test::write_file;

TEST(Probe, ReadsTheSummaryOfARealClip)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "clip.mkv", 1.0, "96x64");
    ASSERT_FALSE(clip.isEmpty());
    const auto info = ffprobe_info(t.ctx, clip);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->codec, "h264");
    EXPECT_EQ(info->width, 96);
    EXPECT_EQ(info->height, 64);
    EXPECT_GT(info->bitrate, 0);
    // ffprobe names this container with a list, "matroska,webm", so the summary is compared by its
    // beginning. The quick form below must have cut it down to "matroska".
    EXPECT_TRUE(info->format.startsWith("matroska"));
    const QVariantMap quick = _probe_quick(t.ctx, clip);
    EXPECT_EQ(quick["codec"], "h264");
    EXPECT_EQ(quick["res"], "96x64");
    // The quick form holds whole kilobits, rounded down: 85999 bits per second would show as 85.
    EXPECT_EQ(quick["bitrate_k"].toLongLong(), info->bitrate / 1000);
    EXPECT_EQ(quick["format"], "matroska");
    const auto duration = get_video_duration(t.ctx, clip);
    ASSERT_TRUE(duration.has_value());
    // A clip's length comes out in whole frames and audio packets, so it can miss one second by a
    // little.
    EXPECT_NEAR(*duration, 1.0, 0.1);
    const QJsonObject full = ffprobe_full_info(t.ctx, clip);
    EXPECT_EQ(full["streams"].toArray().size(), 2);
}

TEST(Probe, BadInputGivesAnEmptySummaryWithADebugLine)
{
    test::TestContext t;
    QTemporaryDir dir;
    write_file(dir.filePath("empty.mp4"), {});
    write_file(dir.filePath("notes.mkv"), "this is not a video\n");
    const QString clip = test::make_clip(dir.path(), "whole.mp4", 1.0);
    QFile whole(clip);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // By default ffmpeg writes the index of an mp4 at its end, so the first third of the file has
    // data but no index to read it by.
    write_file(dir.filePath("truncated.mp4"), whole.read(whole.size() / 3));
    ASSERT_TRUE(
        run_child(test::ffmpeg(), {"-v", "error", "-f", "lavfi", "-i", "sine=duration=0.5", dir.filePath("audio.m4a")})
            .ok());
    // This one is a sound media file under a video name, with no video stream in it. The summary
    // must refuse it although ffprobe can read the file.
    QFile::rename(dir.filePath("audio.m4a"), dir.filePath("audio only.mp4"));

    for (const char* name : {"empty.mp4", "notes.mkv", "truncated.mp4", "audio only.mp4", "missing.mp4"}) {
        // Taken anew for each file, so that the last debug line is known to come from this probe
        // and not from the one before.
        const int before = t.view.debug().size();
        EXPECT_FALSE(ffprobe_info(t.ctx, dir.filePath(name)).has_value()) << name;
        ASSERT_GT(t.view.debug().size(), before) << name;
        EXPECT_TRUE(t.view.debug().last().startsWith("ffprobe_info error: ")) << name;
    }
    // A missing summary still fills all four fields, so whoever shows them needs no special case.
    EXPECT_EQ(quick_summary(std::nullopt),
              (QVariantMap{{"codec", "?"}, {"res", "?x?"}, {"bitrate_k", "?"}, {"format", "?"}}));
    EXPECT_FALSE(get_video_duration(t.ctx, dir.filePath("notes.mkv")).has_value());
    EXPECT_TRUE(ffprobe_full_info(t.ctx, dir.filePath("notes.mkv")).isEmpty());
}

TEST(Probe, DurationFailuresAreReportedAndGiveNothing)
{
    QTemporaryDir dir;
    test::TestContext t;
    // A null message means that the script must leave no debug line at all.
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"echo 'N/A'\n", "ffprobe returned non-numeric duration for /x.mp4: 'N/A'"},
        {"echo boom >&2\nexit 3\n", "ffprobe failed with code 3: boom"},
        {"exit 0\n", nullptr},  // empty output: nothing, silently
    };
    for (const Case& c : cases) {
        // The scripts ignore their arguments, so /x.mp4 does not have to exist. Its name matters
        // only for the messages.
        t.ctx.tools.ffprobe = test::write_script(dir.path(), "ffprobe", c.script);
        const int before = t.view.debug().size();
        EXPECT_FALSE(get_video_duration(t.ctx, "/x.mp4").has_value()) << c.script;
        // The index before the call is that of the first line added by it. value() gives an empty
        // string when no line was added, so the comparison fails instead of reading past the end.
        if (c.message)
            EXPECT_EQ(t.view.debug().value(before), c.message);
        else
            EXPECT_EQ(t.view.debug().size(), before);
    }
    // Here the program cannot be started at all, which is reported differently from one that runs
    // and fails.
    t.ctx.tools.ffprobe = dir.filePath("no-such-ffprobe");
    EXPECT_FALSE(get_video_duration(t.ctx, "/x.mp4").has_value());
    EXPECT_TRUE(t.view.debug().last().startsWith("Error running ffprobe for duration on /x.mp4: "));
}

TEST(Probe, AProbeThatNeverAnswersMeetsItsTimeLimit)
{
    QTemporaryDir dir;
    test::TestContext t;
    // Limits far below the 30 seconds of the script keep the test short. The messages count whole
    // seconds, so 300 and 400 milliseconds both read as "0 seconds".
    t.ctx.limits = {.summary_probe_ms = 300, .duration_probe_ms = 200, .duration_retry_ms = 400, .full_probe_ms = 300};
    // With exec the sleep takes over the shell's process, so killing the child ends the sleep
    // itself. Without it a sleep could outlive its shell and keep the output pipe open.
    t.ctx.tools.ffprobe = test::write_script(dir.path(), "ffprobe", "exec sleep 30\n");
    EXPECT_FALSE(ffprobe_info(t.ctx, "/x.mp4").has_value());
    EXPECT_EQ(t.view.debug().last(), "ffprobe_info error: ffprobe timed out after 0 seconds");
    EXPECT_FALSE(get_video_duration(t.ctx, "/x.mp4").has_value());
    // The duration is asked for twice, first with 200 and then with 400 milliseconds, and each
    // timeout leaves its own line. These are the last two.
    EXPECT_EQ(t.view.debug().mid(t.view.debug().size() - 2),
              (QStringList{"ffprobe duration timed out for /x.mp4, retrying with longer timeout...",
                           "ffprobe still failed on retry for /x.mp4: timed out after 0 seconds"}));
    EXPECT_TRUE(ffprobe_full_info(t.ctx, "/x.mp4").isEmpty());
    EXPECT_EQ(ChildProcess::running_count(), 0) << "every timed-out probe is killed";
}

TEST(VideoSelection, NamesAndFolders)
{
    EXPECT_TRUE(is_video("Movie.MKV"));
    EXPECT_TRUE(is_video("/a/b.webm"));
    EXPECT_FALSE(is_video("b.mp3"));
    // A bare "mp4" has no dot, so it is a name without an extension.
    EXPECT_FALSE(is_video("mp4"));
    const QStringList words{"converted"};
    EXPECT_TRUE(should_skip_folder("/home/me/windows-tips", words));
    // A skip word counts anywhere in the path and in any letter case, so a season folder is
    // skipped because of its parent.
    EXPECT_TRUE(should_skip_folder("/media/Show_Converted/season1", words));
    EXPECT_TRUE(should_skip_folder("/home/me/.cache", words));
    // Only a hidden folder itself is skipped by its dot, not the folders beneath it. The walk in
    // the next test relies on the same rule.
    EXPECT_FALSE(should_skip_folder("/home/me/.cache/thumbs", {}));
    EXPECT_TRUE(should_skip_folder("D:/$RECYCLE.BIN/x", {}));
    EXPECT_FALSE(should_skip_folder("/home/me/videos", words));
    EXPECT_TRUE(has_skip_word("sample_movie.mp4", {"sample", "converted"}));
}

TEST(VideoSelection, WalksTopDownPassingOverSkippedFoldersAndLinks)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("src");
    // The names cover each reason to pass a file over: wrong extension, skip word in the file
    // name, hidden folder, and skip word in a parent folder.
    for (const char* f : {"b.mp4", "A.MKV", "notes.txt", "sample_movie.mp4", "sub/c.mov", ".cache/d.mp4",
                          ".cache/thumbs/e.avi", "old_converted/f.mp4", "old_converted/deeper/g.flv", "z/h.webm"})
        write_file(QDir(root).filePath(f), "x");
    const QString elsewhere = dir.filePath("elsewhere");
    write_file(QDir(elsewhere).filePath("linked.mp4"), "x");
    ASSERT_TRUE(QFile::link(elsewhere, QDir(root).filePath("link")));

    // The first list holds words for folders, the second words for file names. "sample" stands
    // only in the second, and that is what drops sample_movie.mp4. In the result .cache/d.mp4 is
    // missing while .cache/thumbs/e.avi is found, and nothing is reached through the link.
    const QStringList found = find_videos(root, {"converted"}, {"sample", "converted"});
    QStringList relative;
    for (const QString& p : found)
        relative << QDir(root).relativeFilePath(p);
    // The whole old_converted branch holds the skip word in its path.
    EXPECT_EQ(relative, (QStringList{"A.MKV", "b.mp4", ".cache/thumbs/e.avi", "sub/c.mov", "z/h.webm"}));

    if (geteuid() != 0) {  // root reads everything, so only a normal user can see this
        // Without read permission the folder cannot be listed, and the walk must simply yield
        // nothing from it.
        QFile::setPermissions(QDir(root).filePath("z"), QFile::WriteOwner);
        EXPECT_EQ(find_videos(root, {}, {}).filter("h.webm").size(), 0);
        // The rights are given back so that the temporary folder can be emptied and removed at the
        // end.
        QFile::setPermissions(QDir(root).filePath("z"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

namespace {

// An ffprobe that counts its starts in a file beside it, then does the real work.
QString counting_ffprobe(const QString& folder)
{
    // exec hands over the arguments, output and exit status unchanged, so the caller sees just
    // what ffprobe itself would give.
    return test::write_script(folder, "counting-ffprobe",
                              QStringLiteral("echo x >> '%1/starts'\nexec '%2' \"$@\"\n").arg(folder, test::ffprobe()));
}

int starts(const QString& folder)
{
    return read_all(folder + "/starts").count('\n');
}

}  // namespace

// Follows the count of starts through repeated questions, a replaced file, a changed file and a
// broken one. The expected numbers are running totals, so a question added in the middle shifts
// those after it.
TEST(ProbeCache, EachFileIsProbedOnceWhileItStaysAsItWas)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "clip.mp4", 1.0, "96x64");
    t.ctx.tools.ffprobe = counting_ffprobe(dir.path());

    const auto first = ffprobe_info(t.ctx, clip);
    const auto again = ffprobe_info(t.ctx, clip);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(again->codec, first->codec);
    EXPECT_EQ(again->bitrate, first->bitrate);
    EXPECT_EQ(_probe_quick(t.ctx, clip), quick_summary(first));
    // Both sides ask for the duration. With the three summary questions above that makes five
    // calls, answered by two starts, because summary and duration are probed separately.
    EXPECT_EQ(get_video_duration(t.ctx, clip), get_video_duration(t.ctx, clip));
    EXPECT_EQ(starts(dir.path()), 2) << "one summary and one duration probe";

    // Replaced by another clip under the same name: probed again, and the new answers are given.
    const QString other = test::make_clip(dir.path(), "other.mp4", 2.0, "128x96");
    ASSERT_TRUE(QFile::remove(clip));
    ASSERT_TRUE(QFile::rename(other, clip));
    // The name is the same but the file is another one, so summary and duration are each probed
    // once more: 2 + 2 = 4.
    EXPECT_EQ(ffprobe_info(t.ctx, clip)->width, 128);
    EXPECT_NEAR(*get_video_duration(t.ctx, clip), 2.0, 0.1);
    EXPECT_EQ(starts(dir.path()), 4);

    // Changed in place (same file, new bytes and time): probed again.
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("tail");
    file.close();
    // Only the summary is asked for after the change, which adds one start.
    ffprobe_info(t.ctx, clip);
    EXPECT_EQ(starts(dir.path()), 5);

    // A failure is not remembered: the next look probes again.
    write_file(dir.filePath("broken.mp4"), "not a video");
    EXPECT_FALSE(ffprobe_info(t.ctx, dir.filePath("broken.mp4")));
    EXPECT_FALSE(ffprobe_info(t.ctx, dir.filePath("broken.mp4")));
    EXPECT_EQ(starts(dir.path()), 7);
}

TEST(ProbeCache, AProbeRunningForAFileIsWaitedForNotRepeated)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString clip = test::make_clip(dir.path(), "clip.mp4", 1.0, "96x64");
    // Slow enough that the second asker comes while the first probe still runs.
    write_file(dir.filePath("delay"), "1");
    // The script reads the delay from a file at each start, so the test can go from 1 to 3 seconds
    // later without touching the tool.
    t.ctx.tools.ffprobe =
        test::write_script(dir.path(), "slow-ffprobe",
                           QStringLiteral("echo x >> '%1/starts'\nsleep $(cat '%1/delay')\nexec '%2' \"$@\"\n")
                               .arg(dir.path(), test::ffprobe()));

    std::optional<ProbeSummary> ahead;
    std::optional<double> ahead_seconds;
    std::thread look_ahead([&] {
        ahead = ffprobe_info(t.ctx, clip, ProbeStop::OnShutdown, ProbeNeed::Ahead);
        ahead_seconds = get_video_duration(t.ctx, clip, ProbeStop::OnShutdown, ProbeNeed::Ahead);
    });
    // The script writes its line before it sleeps, so a count of 1 means that the first probe has
    // begun and still has its delay ahead. The question below then meets a running probe.
    ASSERT_TRUE(test::wait_until([&] { return starts(dir.path()) == 1; }));
    const auto summary = ffprobe_info(t.ctx, clip);
    // The thread writes both results, so they may be read only after the join.
    look_ahead.join();
    ASSERT_TRUE(summary && ahead);
    EXPECT_EQ(summary->width, ahead->width);
    EXPECT_EQ(get_video_duration(t.ctx, clip), ahead_seconds);
    EXPECT_EQ(starts(dir.path()), 2) << "one summary and one duration probe between both askers";

    // A run's Force Stop ends its wait within a second, while the probe it waited for goes on.
    const QString second = test::make_clip(dir.path(), "second.mp4", 1.0, "96x64");
    write_file(dir.filePath("delay"), "3");
    std::thread snapshot([&] { ahead = ffprobe_info(t.ctx, second, ProbeStop::OnShutdown, ProbeNeed::Ahead); });
    // Two starts came from the first clip, so the third shows that the probe of the second clip is
    // under way.
    ASSERT_TRUE(test::wait_until([&] { return starts(dir.path()) == 3; }));
    t.ctx.run.force_stopping = true;
    QElapsedTimer clock;
    clock.start();
    // This call uses the default stop rule, which obeys Force Stop. The probe it would wait for
    // sleeps 3 seconds, so an empty answer in under one second shows that the wait was given up.
    EXPECT_FALSE(ffprobe_info(t.ctx, second));
    EXPECT_LT(clock.elapsed(), 1000);
    snapshot.join();
    EXPECT_TRUE(ahead) << "the snapshot is no run's probe, so the stop does not end it";
}

// Five entries go into a cache for three, so 0 and 1 must be gone and the newest must still be
// there.
TEST(ProbeCache, HoldsAtMostItsCapacityDroppingTheOldest)
{
    QTemporaryDir dir;
    ProbeCache cache(3);
    std::vector<ProbeCache::Key> keys;
    for (int i = 0; i < 5; ++i) {
        write_file(dir.filePath(QString::number(i)), QByteArray(i + 1, 'x'));
        // A key is made from the file as it is on disk, so the file has to be written first. The
        // name of the ffprobe goes into the key as well.
        keys.push_back(*ProbeCache::key_of(dir.filePath(QString::number(i)), "ffprobe"));
        cache.put_duration(keys.back(), i);
    }
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.duration(keys[0]));
    EXPECT_FALSE(cache.duration(keys[1]));
    EXPECT_EQ(cache.duration(keys[4]), 4.0);
    EXPECT_FALSE(ProbeCache::key_of(dir.path(), "ffprobe")) << "a folder is never probed";
}
