// What the folder run may delete after a verified encode, tried on real files
// the way real libraries hold them.
#include "encode/batch_run.h"
#include "media/child_process.h"
#include "media/file_selection.h"
#include "media/work_folder.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

using namespace korva;
using test::read_all;
using test::write_file;

namespace {

// Its one cue ends at 0.9 s, inside the one-second clip. The CRLF line ends matter: they make the
// run convert the file before embedding it.
const QByteArray kSrt = "1\r\n00:00:00,000 --> 00:00:00,900\r\nHELLO SUBTITLE\r\n";

// Encodes the clip at the first call and hands out the same path afterwards, so tests copy a file
// instead of encoding one each time. The folder is static as well, because it is removed together
// with its QTemporaryDir and must outlast the path.
const QString& template_clip()
{
    static QTemporaryDir dir;
    static const QString clip = test::make_clip(dir.path(), "template.mp4", 1.0);
    return clip;
}

// A source folder in a temporary directory with a test context whose settings point at it and ask
// for originals to be deleted. Tests fill it, adjust the settings, then call encode_worker. The
// source folder is a subfolder of dir, so a test can put trash or temporary folders beside it
// without the run finding them as sources.
struct Library {
    Library()
    {
        QDir().mkpath(root());
        t.ctx.settings.source_folder.set(root());
        t.ctx.settings.delete_original.set(true);
    }
    QString root() const { return dir.filePath("library"); }
    QString path(const QString& rel) const { return QDir(root()).filePath(rel); }
    void video(const QString& rel) const
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        // ASSERT_TRUE returns from this method, not from the calling test, which goes on after a
        // failed copy.
        ASSERT_TRUE(QFile::copy(template_clip(), path(rel))) << rel.toStdString();
    }
    void file(const QString& rel, const QByteArray& bytes = "mine") const { write_file(path(rel), bytes); }
    bool exists(const QString& rel) const { return QFileInfo::exists(path(rel)); }
    QString status() const { return t.view.status().join('\n'); }
    // Picks the status lines that say why a folder was kept, so tests can compare the exact
    // reason.
    QStringList kept_lines() const { return t.view.status().filter("⚠️ Keeping folder"); }

    QTemporaryDir dir;
    test::TestContext t;
};

// Returns an empty array when ffprobe fails or prints no valid JSON, since each Qt JSON step falls
// back to an empty value. A check on the number of streams then fails.
QJsonArray output_streams(const QString& output)
{
    QProcess probe;
    probe.start(test::ffprobe(), {"-v", "error", "-print_format", "json", "-show_streams", output});
    probe.waitForFinished(30000);
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("streams").toArray();
}

QByteArray utf16le_with_signature(const QByteArray& utf8)
{
    // The byte order mark FF FE, with its length given explicitly. Each UTF-16 unit follows low
    // byte first: the heart U+2665 becomes 65 26. A character beyond U+FFFF would arrive as two
    // units and be written as two pairs.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : QString::fromUtf8(utf8))
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// A process that holds `path` open for writing and then stops itself, as a
// paused recorder does. Killed when the holder goes.
class Writer {
public:
    explicit Writer(const QString& path)
    {
        // With sh -c the first argument after the script is $0, here the path. Opening with >>
        // leaves the content untouched, and exec keeps descriptor 3 open in the shell itself. The
        // shell then stops itself with that descriptor still open.
        process_.start("sh", {"-c", "exec 3>>\"$0\"; kill -STOP $$", path});
        EXPECT_TRUE(process_.waitForStarted());
        // waitForStarted says that the shell runs, not that it has opened the file. The stop comes
        // after the open, so seeing it proves that the file is held. Waits up to 100 times 20 ms,
        // about two seconds.
        for (int i = 0; i < 100 && !stopped(); ++i)
            QThread::msleep(20);
        EXPECT_TRUE(stopped()) << "the writer never stopped";
    }
    // SIGKILL ends a stopped process, whereas SIGTERM would stay pending until it continued. The
    // wait then reaps the child.
    ~Writer()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished();
    }

private:
    // T is the state of a stopped process. A process that is not listed counts as not stopped.
    bool stopped() const
    {
        for (const auto& [pid, state] : test::child_processes())
            if (pid == process_.processId())
                return state == QLatin1Char('T');
        return false;
    }
    QProcess process_;
};

}  // namespace

// A wrong yes here would let a folder go with a user's file in it, so the rule is tried from both
// sides. Language and flag tags may stand between the stem and a subtitle ending, as in
// movie.eng.forced.srt, but not before .nfo. A picture may have a known suffix such as -poster,
// but not -holiday. An empty stem owns nothing.
TEST(CompanionRule, OnlyKnownSidecarsOfTheSameNameBelongToAVideo)
{
    struct Case {
        const char* name;
        const char* stem;
        bool companion;
    } cases[] = {
        {"movie.srt", "movie", true},
        {"movie.en.srt", "movie", true},
        {"movie.eng.forced.srt", "movie", true},
        {"movie.pt-BR.ass", "movie", true},
        {"Movie.SSA", "Movie", true},
        {"movie.vtt", "movie", true},
        {"movie.idx", "movie", true},
        {"movie.sub", "movie", true},
        {"movie.sup", "movie", true},
        {"movie.nfo", "movie", true},
        {"movie.jpg", "movie", true},
        {"movie-poster.jpg", "movie", true},
        {"movie-fanart.png", "movie", true},
        {"movie-thumb.jpg", "movie", true},
        {"movie.tbn", "movie", true},
        // Everything else keeps its folder.
        {"movie.wmv", "movie", false},
        {"movie.mp4", "movie", false},
        {"movie.mkv.srt.mp4", "movie", false},
        {"movie.mp4.bak", "movie", false},
        {"movie.part", "movie", false},
        {"film.ts", "film", false},
        {"film.m4v", "film", false},
        {"1.pdf", "1", false},
        {"1.docx", "1", false},
        {"movie.nfo.txt", "movie", false},
        {"movie.en.nfo", "movie", false},
        {"movie-holiday.jpg", "movie", false},
        {"movie2.srt", "movie", false},
        {"movie .srt", "movie", false},
        {"movie.mkv.srt", "movie", false},  // a tag that is a video ending is no language
        {"movie.", "movie", false},
        {"other.srt", "movie", false},
        {".srt", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_companion_name(c.name, c.stem), c.companion) << c.name << " beside " << c.stem;
}

// The good case against which the refusals below are read: a source, its subtitle and two
// sidecars, with nothing left unexplained. The subtitle has to be in the output before its file
// may go, hence the embed mode.
TEST(DeletionProof, AFolderOfOneMovieAndItsSidecarsIsStillDeleted)
{
    Library lib;
    lib.video("Movie/movie.mp4");
    lib.file("Movie/movie.srt", kSrt);
    lib.file("Movie/movie.nfo", "<movie/>");
    lib.file("Movie/movie-poster.jpg", "jpeg");
    lib.t.ctx.settings.subtitle_mode.set("embed");
    lib.t.ctx.settings.output_format.set("mkv");
    encode_worker(lib.t.ctx);

    EXPECT_FALSE(lib.exists("Movie")) << lib.status().toStdString();
    EXPECT_TRUE(lib.status().contains("🧹 Deleted original folder (manually cleaned): " + lib.path("Movie")));
    const QString output = lib.path("Movie_converted/movie.mkv");
    const QJsonArray streams = output_streams(output);
    // Checked after the source folder is gone, so the output is now the remaining copy. A count of
    // two would mean that the subtitle was lost with its folder.
    ASSERT_EQ(streams.size(), 3);  // video, audio and the embedded subtitle
    // The report says the source went, with its folder.
    const auto results = lib.t.ctx.folder_results.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].input_deleted);
}

// These files share the video's stem but are not companions, so each must hold its folder back.
// Film has four of them and Docs two, and the counts in the messages must match.
TEST(DeletionProof, LookAlikeNamesKeepTheirFolder)
{
    Library lib;
    lib.video("Film/film.mkv");
    for (const char* name : {"film.wmv", "film.mp4.bak", "film.ts", "film.m4v"})
        lib.file(QStringLiteral("Film/%1").arg(name));
    lib.video("Docs/1.mp4");
    lib.file("Docs/1.pdf");
    lib.file("Docs/1.docx");
    encode_worker(lib.t.ctx);

    for (const char* kept : {"Film/film.mkv", "Film/film.wmv", "Film/film.mp4.bak", "Film/film.ts", "Film/film.m4v",
                             "Docs/1.pdf", "Docs/1.docx", "Docs/1.mp4"})
        EXPECT_TRUE(lib.exists(kept)) << kept;
    const QStringList kept = lib.kept_lines();
    ASSERT_EQ(kept.size(), 2) << lib.status().toStdString();
    EXPECT_TRUE(kept.filter(lib.path("Film") + ": it holds 4 file(s) this run did not encode, e.g. ").size() == 1);
    // The example name is checked as far as the dot, because either 1.pdf or 1.docx may be listed
    // first.
    EXPECT_TRUE(kept.filter(lib.path("Docs") + ": it holds 2 file(s) this run did not encode, e.g. 1.").size() == 1);
    // Keeping the folder also keeps the source, as delete_input_file was not switched on, and the
    // report must agree with that.
    for (const FileResult& r : lib.t.ctx.folder_results.results())
        EXPECT_FALSE(r.input_deleted);
}

TEST(DeletionProof, AUtf16SubtitleIsEmbeddedAndProvenBeforeItsFolderGoes)
{
    Library lib;
    lib.video("Show/episode.mp4");
    lib.file("Show/episode.srt", utf16le_with_signature("1\r\n00:00:00,000 --> 00:00:00,900\r\nÇa va ♥\r\n"));
    lib.t.ctx.settings.subtitle_mode.set("embed");
    lib.t.ctx.settings.output_format.set("mkv");
    encode_worker(lib.t.ctx);

    const QString output = lib.path("Show_converted/episode.mkv");
    QProcess dump;
    // Reads the first subtitle stream back out as SRT on standard output. Finding the accented
    // text proves that the content survived the conversion, which the mere presence of a stream
    // would not.
    dump.start(test::ffmpeg(), {"-v", "error", "-i", output, "-map", "0:s:0", "-f", "srt", "-"});
    ASSERT_TRUE(dump.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(dump.readAllStandardOutput()).contains("Ça va ♥"));
    EXPECT_FALSE(lib.exists("Show")) << lib.status().toStdString();
    EXPECT_TRUE(lib.t.view.debug().contains("ℹ️ Subtitle " + lib.path("Show/episode.srt") +
                                            " is not UTF-8; read as UTF-16 LE"));
}

TEST(DeletionProof, ASubtitleTheOutputDoesNotHoldKeepsItsFolder)
{
    struct Case {
        const char* name;
        // Runs once the video and a good subtitle are in place and before the encode, so each case
        // spoils one thing in a folder that would otherwise be deleted.
        std::function<void(Library&)> arrange;
        QString message;  // in the status log
    };
    const std::vector<Case> cases{
        {"no work folder can be made for the converted copy",
         [](Library& lib) {
             // Every name the work folder could take is squatted.
             const QString tmp = lib.dir.filePath("tmp");
             // Plain files take the base name and the numbered names _2 to _100, so no folder can
             // be made under any of them.
             write_file(tmp + "/korva-subtitles", "squatter");
             for (int n = 2; n <= 100; ++n)
                 write_file(tmp + QStringLiteral("/korva-subtitles_%1").arg(n), "squatter");
             qputenv("TMPDIR", tmp.toUtf8());
         },
         "⚠️ Subtitles that need converting cannot be used for movie.mp4: "},
        {"a subtitle too large to be one",
         [](Library& lib) {
             QFile big(lib.path("Movie/movie.srt"));
             ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Append));
             // Grows the good subtitle to 51 MiB by adding zero bytes. It still begins with a
             // valid cue, so its size is what rules it out.
             ASSERT_TRUE(big.resize(51LL * 1024 * 1024));
         },
         "⚠️ Skipping subtitle "},
        {"a subtitle ffmpeg finds nothing in",
         [](Library& lib) { lib.file("Movie/movie.srt", "not a subtitle at all\n"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray tmpdir = qgetenv("TMPDIR");
        // qgetenv returns an empty array both for an unset and for an empty variable, so this flag
        // is needed to put back the right one.
        const bool had_tmpdir = qEnvironmentVariableIsSet("TMPDIR");
        // Made before arrange changes TMPDIR, so the library itself still lands in the usual
        // temporary folder.
        Library lib;
        lib.video("Movie/movie.mp4");
        lib.file("Movie/movie.srt", kSrt);  // CRLF: needs a converted copy
        lib.t.ctx.settings.subtitle_mode.set("embed");
        lib.t.ctx.settings.output_format.set("mkv");
        c.arrange(lib);
        encode_worker(lib.t.ctx);
        // TMPDIR belongs to the whole process. It is put back before the checks, so later cases
        // and tests start with the original value.
        if (had_tmpdir)
            qputenv("TMPDIR", tmpdir);
        else
            qunsetenv("TMPDIR");

        // The video encodes, yet both files stay: a subtitle missing from the output holds back
        // the whole folder, source included.
        EXPECT_TRUE(lib.exists("Movie/movie.srt"));
        EXPECT_TRUE(lib.exists("Movie/movie.mp4"));
        EXPECT_TRUE(lib.kept_lines().contains("⚠️ Keeping folder " + lib.path("Movie") +
                                              ": subtitle movie.srt is not in the output"))
            << lib.status().toStdString();
        // The case without a message relies on the reason for keeping the folder, checked above.
        if (!c.message.isEmpty()) {
            EXPECT_FALSE(lib.t.view.status().filter(c.message).isEmpty()) << lib.status().toStdString();
        }
    }
}

TEST(DeletionProof, WithSubtitlesOffASubtitleFileIsNeverRead)
{
    Library lib;
    lib.video("Movie/movie.mp4");
    QFile big(lib.path("Movie/movie.srt"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(3LL * 1024 * 1024 * 1024));  // sparse; reading it whole would take gigabytes
    big.close();
    lib.t.ctx.settings.subtitle_mode.set("none");
    lib.t.ctx.settings.delete_original.set(false);
    encode_worker(lib.t.ctx);
    EXPECT_TRUE(lib.exists("Movie_converted/movie.mp4")) << lib.status().toStdString();
    // The encode must succeed and the debug log must not mention the subtitle at all, not even to
    // say that it was skipped.
    EXPECT_TRUE(lib.t.view.debug().filter("movie.srt").isEmpty()) << lib.t.view.debug().join('\n').toStdString();
}

TEST(DeletionProof, TemporaryCopiesNeverGoToTheCurrentFolder)
{
    const QByteArray saved = qgetenv("TMPDIR");
    const bool had = qEnvironmentVariableIsSet("TMPDIR");
    QTemporaryDir dir;
    // An empty or relative TMPDIR would resolve against the current folder, which may be the
    // user's library, so /tmp is used instead. The same goes for a folder that does not exist. A
    // usable path loses its trailing slash.
    struct Case {
        QByteArray tmpdir;
        QString folder;
    } cases[] = {
        {"", "/tmp"},
        {"relative/tmp", "/tmp"},
        {".", "/tmp"},
        {dir.filePath("missing").toUtf8(), "/tmp"},
        {dir.path().toUtf8() + "/", dir.path()},
    };
    for (const Case& c : cases) {
        qputenv("TMPDIR", c.tmpdir);
        EXPECT_EQ(system_temp_folder(), c.folder) << c.tmpdir.constData();
    }
    if (had)
        qputenv("TMPDIR", saved);
    else
        qunsetenv("TMPDIR");
}

TEST(DeletionProof, ASourceStillBeingWrittenIsKept)
{
    Library lib;
    lib.video("Rec/recording.mp4");
    // Asks for the file and the folder to be deleted, so both paths have to notice the writer and
    // each reports its own reason.
    lib.t.ctx.settings.delete_input_file.set(true);
    // Starts before the encode and holds the file until the test ends. Declared after lib, it is
    // destroyed first, so the process is gone before the temporary folder is removed.
    const Writer recorder(lib.path("Rec/recording.mp4"));
    encode_worker(lib.t.ctx);

    EXPECT_TRUE(lib.exists("Rec/recording.mp4"));
    EXPECT_TRUE(lib.t.view.status().contains("⚠️ Could not delete input file: " + lib.path("Rec/recording.mp4") +
                                             " — it is still being written"))
        << lib.status().toStdString();
    EXPECT_TRUE(lib.kept_lines().contains("⚠️ Keeping folder " + lib.path("Rec") +
                                          ": recording.mp4 is still being written"));
    EXPECT_FALSE(lib.t.ctx.folder_results.results()[0].input_deleted);
}

// Size and modification time both match after the edit, so a check that compares just these two
// would delete a source the output no longer matches.
TEST(DeletionProof, ASourceEditedDuringItsEncodeIsKeptWhateverItsTimesSay)
{
    Library lib;
    lib.video("Edit/clip.mp4");
    lib.t.ctx.settings.delete_input_file.set(true);
    // The real ffmpeg, then an edit in place of the same size with the modification time put back.
    lib.t.ctx.tools.ffmpeg =
        test::encode_stand_in(lib.dir.path(), "editing-ffmpeg",
                              QStringLiteral("'%1' \"$@\" || exit 1\nsrc='%2'\ntouch -r \"$src\" \"$src.time\"\n"
                                             "printf X | dd of=\"$src\" bs=1 seek=200 conv=notrunc 2>/dev/null\n"
                                             "touch -r \"$src.time\" \"$src\"\nrm \"$src.time\"\n")
                                  .arg(test::ffmpeg(), lib.path("Edit/clip.mp4")));
    encode_worker(lib.t.ctx);

    EXPECT_TRUE(lib.exists("Edit/clip.mp4"));
    EXPECT_TRUE(lib.t.view.status().contains("⚠️ Could not delete input file: " + lib.path("Edit/clip.mp4") +
                                             " — the file changed during the run"))
        << lib.status().toStdString();
    EXPECT_TRUE(lib.kept_lines().contains("⚠️ Keeping folder " + lib.path("Edit") +
                                          ": clip.mp4 changed after it was encoded"))
        << lib.status().toStdString();
}

TEST(DeletionProof, AFolderHoldingTheRunsOutputsSaysSo)
{
    Library lib;
    lib.video("Season/ep1.mp4");
    // The destination lies inside the source folder, so deleting Season would take the new encode
    // with it. The message names the output by its path within Season, here the folder encoded.
    lib.t.ctx.settings.dest_folder.set(lib.path("Season/encoded"));
    encode_worker(lib.t.ctx);
    EXPECT_TRUE(lib.exists("Season/encoded/ep1.mp4"));
    EXPECT_TRUE(lib.kept_lines().contains("⚠️ Keeping folder " + lib.path("Season") +
                                          ": it holds this run's output encoded"))
        << lib.status().toStdString();
}

TEST(DeletionProof, MoveToTrashKeepsAWayBack)
{
    Library lib;
    const QString data = lib.dir.filePath("data");
    // The home trash lies under XDG_DATA_HOME, so this sends it into the temporary directory
    // instead of the real trash of whoever runs the test.
    test::ScopedEnv xdg("XDG_DATA_HOME", data.toUtf8());
    lib.video("One/a.mp4");
    lib.file("One/a.srt", kSrt);
    lib.video("Two/b.mp4");
    // Not a companion of b.mp4, so folder Two must stay and its source goes to the trash alone,
    // while One goes as a whole.
    lib.file("Two/notes.txt");
    lib.t.ctx.settings.delete_input_file.set(true);
    lib.t.ctx.settings.delete_to_trash.set(true);
    encode_worker(lib.t.ctx);

    const QString trash = data + "/Trash";
    EXPECT_FALSE(lib.exists("One")) << lib.status().toStdString();
    EXPECT_TRUE(QFileInfo::exists(trash + "/files/One/a.srt")) << test::tree_of(trash).join('\n').toStdString();
    EXPECT_FALSE(lib.exists("Two/b.mp4"));
    // The trashed file must be the complete original, byte for byte. The .trashinfo file checked
    // next is what a file manager needs to restore it.
    EXPECT_EQ(read_all(trash + "/files/b.mp4"), read_all(template_clip()));
    EXPECT_TRUE(QFileInfo::exists(trash + "/info/b.mp4.trashinfo"));
    EXPECT_TRUE(lib.exists("Two/notes.txt"));
    const auto results = lib.t.ctx.folder_results.results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].input_deleted && results[1].input_deleted);
}

// Without a usable trash the run must not fall back to deleting for good. Both the file and the
// folder are kept, each with its own message.
TEST(DeletionProof, WithoutATrashNothingIsDeleted)
{
    struct Case {
        const char* name;
        // Called once the library exists, because the obstacle is built inside its temporary
        // directory. Returns the value that XDG_DATA_HOME takes for the case.
        std::function<QString(const QString& dir)> data_home;  // XDG_DATA_HOME, made in `dir`
    };
    const std::vector<Case> cases{
        {"the trash would be made inside a file",
         [](const QString& dir) {
             // A folder cannot be created below a regular file, so making the trash fails here.
             write_file(dir + "/not-a-folder", "file");
             return dir + "/not-a-folder";
         }},
        {"the trash is a link to another folder",
         [](const QString& dir) {
             QDir().mkpath(dir + "/elsewhere");
             QDir().mkpath(dir + "/data");
             // Following this link would put the user's files in a folder that is not a trash, so
             // a linked trash counts as none.
             EXPECT_TRUE(QFile::link(dir + "/elsewhere", dir + "/data/Trash"));
             return dir + "/data";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        const test::ScopedEnv xdg("XDG_DATA_HOME", c.data_home(lib.dir.path()).toUtf8());
        lib.video("One/a.mp4");
        lib.t.ctx.settings.delete_input_file.set(true);
        lib.t.ctx.settings.delete_to_trash.set(true);
        encode_worker(lib.t.ctx);

        EXPECT_TRUE(lib.exists("One/a.mp4"));
        EXPECT_FALSE(
            lib.t.view.status()
                .filter("⚠️ Could not delete input file: " + lib.path("One/a.mp4") + " — its volume has no trash")
                .isEmpty())
            << lib.status().toStdString();
        EXPECT_FALSE(lib.t.view.status()
                         .filter("⚠️ Could not delete folder: " + lib.path("One") + ": its volume has no trash")
                         .isEmpty())
            << lib.status().toStdString();
        // In the link case this shows that nothing was moved through the link before it was
        // refused.
        EXPECT_TRUE(test::tree_of(lib.dir.filePath("elsewhere")).isEmpty());
    }
}
