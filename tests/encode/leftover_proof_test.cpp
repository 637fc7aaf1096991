// What a run clears before it starts: only leftovers the program can prove it
// made (a record of exactly that file or folder, and nobody holding its lock),
// never a user's file or folder that merely has the name.
#include "encode/batch_run.h"
#include "encode/encode_runner.h"
#include "encode/output_naming.h"
#include "media/leftovers.h"
#include "media/made_records.h"
#include "media/work_folder.h"
#include "support/crashing_run.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace korva;
using test::CrashingRun;
using test::PrivateRecords;
using test::read_all;
using test::ScopedEnv;
using test::write_file;

namespace {

// Both statics are set up at the first call and last until the program ends. The folder comes
// first because make_clip writes into it.
const QString& template_clip()
{
    static QTemporaryDir dir;
    static const QString clip = test::make_clip(dir.path(), "template.mp4", 0.5);
    return clip;
}

// A real encode of `source` into `output` the way every run does it.
EncodeRun encode_into(test::TestContext& t, const QString& source, const QString& output)
{
    QString error;
    const auto partial = open_partial_output(t.ctx, output, &error);
    if (!partial)
        return {EncodeResult::NotStarted, error, -1};
    // ffmpeg writes to the partial path, not to output; on success the tests below find the result
    // under the final name. partial stays alive until the encode has returned.
    return encode_into_partial(t.ctx, *partial,
                               {test::ffmpeg(), "-y", "-v", "error", "-i", source, "-c:v", "libx264", "-preset",
                                "ultrafast", partial->path()},
                               encode_loop(source, {}, 0.5, EncodeStyle::SingleFile));
}

QStringList removed_lines(const test::RecordingView& view)
{
    return view.debug().filter("🧹");
}

}  // namespace

TEST(LeftoverProof, AUsersFilesNamedLikeOursSurviveAFolderRunAndAKilledRunsLeftoversGo)
{
    PrivateRecords records;
    const QString clip = template_clip();  // made where clips are kept, before the temporary folder moves
    test::TestContext t;
    QTemporaryDir dir, temp;
    ScopedEnv private_temp("TMPDIR", temp.path().toUtf8());
    t.ctx.settings.source_folder.set(dir.filePath("src"));
    t.ctx.settings.subtitle_mode.set("embed");  // the run makes a subtitle work folder of its own
    QDir().mkpath(dir.filePath("src"));
    ASSERT_TRUE(QFile::copy(clip, dir.filePath("src/holiday.mp4")));
    const QString out = dir.filePath("src_converted");

    // The user's own files and folders, made before the run, named like ours.
    write_file(out + "/holiday.korva-partial.mp4", "my own file");
    // The user's folder even holds the marker file, so neither name nor marker may count as proof;
    // the record has to be there.
    write_file(temp.filePath("korva-subtitles/" + WorkFolder::MARKER), "");
    write_file(temp.filePath("korva-subtitles/notes.txt"), "my notes");
    // Runs killed midway for the same output and the same work folder, and one that still runs.
    CrashingRun killed_encode({"partial", out + "/holiday.mp4"});
    CrashingRun killed_subtitles({"work", temp.path(), "korva-subtitles"});
    CrashingRun live({"partial", out + "/holiday.mp4"});
    // The user's files occupy the plain names, so the killed runs got the next numbers. The live
    // run got 3 because at its start the first run was still going and held 2.
    ASSERT_EQ(killed_encode.path(), out + "/holiday.korva-partial-2.mp4");
    ASSERT_EQ(killed_subtitles.path(), temp.filePath("korva-subtitles_2"));
    ASSERT_EQ(live.path(), out + "/holiday.korva-partial-3.mp4");
    // Crashed only after the live run has its file: a run that starts later for the same output
    // would clear the dead one's leftover and could take its name.
    killed_encode.crash();
    killed_subtitles.crash();
    // If the leftovers were not there now, their absence after the run would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(killed_encode.path()));
    ASSERT_TRUE(QFileInfo::exists(killed_subtitles.path() + "/frame.png"));

    encode_worker(t.ctx);

    ASSERT_TRUE(QFileInfo(out + "/holiday.mp4").isFile()) << t.view.status().join('\n').toStdString();
    EXPECT_EQ(read_all(out + "/holiday.korva-partial.mp4"), "my own file");
    EXPECT_EQ(read_all(temp.filePath("korva-subtitles/notes.txt")), "my notes");
    EXPECT_TRUE(QFileInfo::exists(temp.filePath("korva-subtitles/" + WorkFolder::MARKER)));
    EXPECT_TRUE(QFileInfo::exists(live.path())) << "its run still goes on";
    EXPECT_FALSE(QFileInfo::exists(killed_subtitles.path()));
    // The exact listing also shows that this run's own partial file is gone and that number 2 was
    // removed.
    EXPECT_EQ(QDir(out).entryList(QDir::Files),
              (QStringList{"holiday.korva-partial-3.mp4", "holiday.korva-partial.mp4", "holiday.mp4"}));
    QStringList removed = removed_lines(t.view);
    QStringList expected{"🧹 Removed leftover " + killed_encode.path(),
                         "🧹 Removed leftover " + killed_subtitles.path()};
    removed.sort();
    expected.sort();
    EXPECT_EQ(removed, expected) << removed.join('\n').toStdString();
    // What this run made is forgotten again; the live run's record stays.
    EXPECT_EQ(records.records().size(), 1) << records.records().join(' ').toStdString();
}

TEST(LeftoverProof, ARecordOfAFileThatWasReplacedProvesNothing)
{
    PrivateRecords records;
    QTemporaryDir dir;
    const QString output = dir.filePath("holiday.mp4");
    // replace must leave the user's text at the leftover's path by its own route. The word removed
    // at the start of a name is also what the loop below tests to skip a case, so renaming one
    // affects that.
    struct Case {
        const char* name;
        std::function<void(const QString& leftover)> replace;
    } cases[] = {
        {"a new file renamed over it",
         [&](const QString& leftover) {
             // std::rename replaces an existing target, which QFile::rename refuses to do. Both
             // files exist at that moment, so their inodes differ.
             write_file(leftover + ".new", "the user's file now");
             ASSERT_EQ(std::rename(QFile::encodeName(leftover + ".new"), QFile::encodeName(leftover)), 0);
         }},
        {"removed, and a new file made by the name (its inode may be the old one's)",
         [&](const QString& leftover) {
             ASSERT_TRUE(QFile::remove(leftover));
             write_file(leftover, "the user's file now");
         }},
        {"moved aside, and a new file made by the name",
         [&](const QString& leftover) {
             // The recorded file lives on under another name and keeps its inode, so the new file
             // at the old path has to have a different one.
             ASSERT_TRUE(QFile::rename(leftover, dir.filePath("moved-aside.mp4")));
             write_file(leftover, "the user's file now");
         }},
    };
    // Without a birth time, a new file that gets the old one's inode could not be told from it.
    const bool births_known = entry_birth(dir.path()).value_or(BirthId{}).born.has_value();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!births_known && QByteArray(c.name).startsWith("removed")) {
            std::printf("[ SKIPPED  ] %s: this file system keeps no birth times\n", c.name);
            continue;
        }
        QString leftover;
        {
            // The scope ends the crashed run's object before the file is replaced; only the path
            // is carried out.
            CrashingRun killed({"partial", output});
            leftover = killed.path();
            killed.crash();
        }
        ASSERT_EQ(records.records().size(), 1);
        c.replace(leftover);
        // A failed ASSERT inside the lambda leaves just the lambda, so the outcome is checked
        // again here.
        ASSERT_EQ(read_all(leftover), "the user's file now");

        QStringList said;
        QString error;
        // Creating a partial for the same output is when the old record gets looked at. It must
        // not lead to a removal, and the occupied name must not be reused.
        auto partial = PartialOutput::create(
            output, [&said](const QString& line) { said << line; }, &error);
        ASSERT_TRUE(partial) << error.toStdString();
        EXPECT_EQ(read_all(leftover), "the user's file now");
        EXPECT_NE(partial->path(), leftover);
        EXPECT_TRUE(said.filter("🧹").isEmpty()) << said.join('\n').toStdString();
        // The new partial has a record of its own while it lives, so it goes first; then an empty
        // list means both records are gone.
        partial.reset();
        EXPECT_TRUE(records.records().isEmpty()) << "the stale record is dropped";
        // The next round needs the plain partial name and the moved-aside name free, as
        // QFile::rename does not overwrite.
        QFile::remove(leftover);
        QFile::remove(dir.filePath("moved-aside.mp4"));
    }
}

TEST(LeftoverProof, WithoutRecordsARunStillEncodesAndItsLeftoverStays)
{
    QTemporaryDir dir;
    // The configuration folder cannot be made: a file stands where it would go.
    write_file(dir.filePath("config"), "a file");
    // Set before the crashing run starts, because that run too is expected to fail at noting its
    // file.
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.filePath("config/below").toUtf8());
    const QString output = dir.filePath("out/holiday.mp4");
    QDir().mkpath(dir.filePath("out"));

    CrashingRun killed({"partial", output});
    killed.crash();
    EXPECT_TRUE(killed.said().contains("Could not note " + killed.path() + " as made by this program"))
        << killed.said().toStdString();

    test::TestContext t;
    // Failing to keep a record costs only a debug line, and the encode still has to succeed.
    const EncodeRun run = encode_into(t, template_clip(), output);
    EXPECT_EQ(run.result, EncodeResult::Success) << run.error.toStdString();
    EXPECT_TRUE(QFileInfo(output).isFile());
    EXPECT_EQ(read_all(killed.path()), "half an encode") << "unproven, so it stays";
    EXPECT_TRUE(removed_lines(t.view).isEmpty());
    EXPECT_FALSE(t.view.debug().filter("Could not note").isEmpty());
    // The old leftover keeps the plain partial name, so this run worked under another one, and
    // that file is gone.
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files),
              (QStringList{"holiday.korva-partial.mp4", "holiday.mp4"}));
}

TEST(LeftoverProof, AKilledEncodesPartialFileIsRemovedByTheNextEncodeOfTheSameOutput)
{
    PrivateRecords records;
    QTemporaryDir dir;
    const QString output = dir.filePath("out/holiday.mp4");
    QDir().mkpath(dir.filePath("out"));
    CrashingRun killed({"partial", output});
    killed.crash();
    ASSERT_EQ(read_all(killed.path()), "half an encode");

    test::TestContext t;
    const EncodeRun run = encode_into(t, template_clip(), output);
    EXPECT_EQ(run.result, EncodeResult::Success) << run.error.toStdString();
    EXPECT_EQ(removed_lines(t.view), QStringList{"🧹 Removed leftover " + killed.path()});
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{"holiday.mp4"});
    // Two records are gone here: the killed run's, along with its file, and the one for this run's
    // own partial.
    EXPECT_TRUE(records.records().isEmpty());
}

// As the program starts, what killed runs left anywhere goes, found through the
// records alone; a live run's file and anything of the user's stay.
TEST(LeftoverProof, StartUpRemovesWhatKilledRunsLeftWhereverItIs)
{
    PrivateRecords records;
    QTemporaryDir dir;
    // Takes the plain partial name, so the killed run for film.mp4 gets a numbered one beside it
    // in the same folder.
    write_file(dir.filePath("a/film.korva-partial.mp4"), "the user's own file");
    QDir().mkpath(dir.filePath("b"));
    QDir().mkpath(dir.filePath("c"));
    CrashingRun killed_encode({"partial", dir.filePath("a/film.mp4")});
    CrashingRun killed_work({"work", dir.filePath("b"), "korva-subtitles"});
    CrashingRun live({"partial", dir.filePath("c/film.mp4")});
    CrashingRun swapped({"partial", dir.filePath("c/other.mp4")});
    killed_encode.crash();
    killed_work.crash();
    swapped.crash();
    // Its leftover replaced by a link to a file of the user's: neither goes.
    write_file(dir.filePath("mine.txt"), "the user's file");
    // The recorded path now leads to mine.txt. Judging or deleting through the link would hit the
    // user's file, so the link itself has to be looked at.
    ASSERT_TRUE(QFile::remove(swapped.path()));
    ASSERT_TRUE(QFile::link(dir.filePath("mine.txt"), swapped.path()));
    ASSERT_TRUE(QFileInfo::exists(killed_encode.path()));
    ASSERT_TRUE(QFileInfo::exists(killed_work.path()));

    QStringList said;
    remove_recorded_leftovers([&said](const QString& line) { said << line; });
    EXPECT_FALSE(QFileInfo::exists(killed_encode.path()));
    EXPECT_FALSE(QFileInfo::exists(killed_work.path()));
    EXPECT_TRUE(QFileInfo::exists(live.path())) << "its run still goes on";
    EXPECT_EQ(read_all(dir.filePath("a/film.korva-partial.mp4")), "the user's own file");
    EXPECT_TRUE(QFileInfo(swapped.path()).isSymLink()) << "a link in the leftover's place stays";
    EXPECT_EQ(read_all(dir.filePath("mine.txt")), "the user's file");
    said.sort();
    QStringList expected{"🧹 Removed leftover " + killed_encode.path(),
                         "🧹 Removed leftover " + killed_work.path()};
    expected.sort();
    EXPECT_EQ(said, expected);
    // Four records existed: two went with their leftovers, one was dropped although nothing was
    // removed for it, and the live one remains.
    EXPECT_EQ(records.records().size(), 1) << "only the live run's record stays (the swapped one's is stale)";
}
