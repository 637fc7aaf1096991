/*
 * Checks how suffix lists are read and printed, how suffixes come off file and folder names, and
 * how a rename refuses a name already taken. The cleanup tests share one path: make_tree fills a
 * temporary folder, clean_filenames or clean_folders works on it, and tree lists what is there
 * afterwards. Because make_tree writes each file's own relative path into it, tree can tell a
 * renamed file from one that was replaced or left alone. Successful renames are expected in the
 * view's status lines and failed ones in its debug lines.
 */
#include "media/rename_no_replace.h"
#include "services/suffix_cleanup.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// Makes files (holding their own relative path) and folders (ending in "/") under `root`.
void make_tree(const QString& root, const QStringList& entries)
{
    // Missing parents are created on the way, so "Show_converted/ep0_converted.mkv" needs no entry
    // for its folder. A failed ASSERT returns from this helper only; the calling test goes on with
    // a partial tree.
    for (const QString& entry : entries) {
        const QString path = QDir(root).filePath(entry);
        if (entry.endsWith('/')) {
            ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
            continue;
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(entry.toUtf8());
    }
}

// Every entry under `root`, relative, sorted; folders end in "/", files show
// the path they were created under: "now <- made as".
QStringList tree(const QString& root)
{
    QStringList out;
    // Hidden brings in names such as ".cache", and System brings in broken links on Unix; without
    // them the listing would silently leave these out. Subdirectories alone does not follow links,
    // so a linked folder is one entry.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = QDir(root).relativeFilePath(path);
        // Links are tested first because isDir() looks at the target and would show a link to a
        // folder as a plain folder.
        if (info.isSymLink()) {
            out << rel + " -> link";
        } else if (info.isDir()) {
            out << rel + "/";
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            const QString made = QString::fromUtf8(f.readAll());
            out << (made == rel ? rel : rel + " <- " + made);
        }
    }
    // The iterator promises no order. Sorting goes by character code, so upper case comes before
    // "_" and "_" before lower case, and the literal lists in the tests must be written that way
    // unless they pass through sorted().
    out.sort();
    return out;
}

// Works on its own copy, so a table row or a temporary list can be passed and expected entries can
// stand in reading order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

}  // namespace

// A piece of blanks alone counts as empty: "  _converted ,  , _old  " has three pieces and the
// middle one is dropped, while " , " has two blank pieces and gives an empty list.
TEST(SuffixList, SplitsAtCommasTrimsAndDropsEmptyPieces)
{
    EXPECT_EQ(cleanup_suffix_list("  _converted ,  , _old  "), (QStringList{"_converted", "_old"}));
    EXPECT_EQ(cleanup_suffix_list("_a,_A,_a"), (QStringList{"_a", "_A", "_a"}));  // order, case and repeats kept
    EXPECT_EQ(cleanup_suffix_list(" , "), QStringList{});
}

// The expected form is the one Python prints for a list of strings: single quotes by default,
// double quotes if the text holds only single ones, and escaped single quotes if it holds both
// kinds.
TEST(SuffixList, PrintsLikeAListOfQuotedTexts)
{
    struct Case {
        QStringList list;
        const char* printed;
    } cases[] = {
        {{}, "[]"},
        {{"_converted", "_old"}, "['_converted', '_old']"},
        {{"it's"}, "[\"it's\"]"},
        {{"say \"hi\""}, "['say \"hi\"']"},
        {{"both'\""}, "['both\\'\"']"},
        {{"back\\slash"}, "['back\\\\slash']"},
        {{"tab\there"}, "['tab\\there']"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_suffix_list(c.list), c.printed);
}

// Leading dots belong to the stem, so ".hidden" has no extension while ".config.json" is cut
// before ".json". In each row stem and extension joined give the full name again, even for
// "trailing.", whose extension is a lone dot.
TEST(SplitExtension, CutsAtTheLastDotButNotAtLeadingDots)
{
    struct Case {
        const char* name;
        const char* stem;
        const char* extension;
    } cases[] = {
        {"Holiday_converted.mp4", "Holiday_converted", ".mp4"},
        {"archive.tar.gz", "archive.tar", ".gz"},
        {".hidden", ".hidden", ""},
        {"..both", "..both", ""},
        {".config.json", ".config", ".json"},
        {"no_extension", "no_extension", ""},
        {"trailing.", "trailing", "."},
    };
    for (const Case& c : cases) {
        const auto [stem, extension] = split_extension(c.name);
        EXPECT_EQ(stem, c.stem) << c.name;
        EXPECT_EQ(extension, c.extension) << c.name;
    }
}

// A suffix must end the stem, not merely occur in the name: "archive_converted.tar.gz" has the
// stem "archive_converted.tar" and stays. One run takes off one suffix at most. With {"_old",
// "_converted"}, the stem "clip_old_converted" does not end in "_old", so the second entry matches
// and leaves "clip_old"; the "_old" now at the end is not looked at again.
TEST(CleanFilenames, StripsTheFirstMatchingSuffixOnceFromEveryFileBelow)
{
    struct Case {
        const char* what;
        QStringList suffixes;
        QStringList before;
        QStringList after;
    } cases[] = {
        {"one suffix per run, case counts, only the end of the stem",
         {"_converted"},
         {"Holiday_converted.mp4", "clip_converted_converted.mkv", "Movie_Converted.mp4", "my_converted_movie.mp4",
          "archive_converted.tar.gz", "notes_converted"},
         {"Holiday.mp4 <- Holiday_converted.mp4", "clip_converted.mkv <- clip_converted_converted.mkv",
          "Movie_Converted.mp4", "my_converted_movie.mp4", "archive_converted.tar.gz", "notes <- notes_converted"}},
        {"list order decides",
         {"_old", "_converted"},
         {"clip_old_converted.mp4", "clip_converted_old.mp4"},
         {"clip_old.mp4 <- clip_old_converted.mp4", "clip_converted.mp4 <- clip_converted_old.mp4"}},
        {"repeated suffixes still strip once",
         {"_converted", "_converted"},
         {"a_converted_converted.mp4"},
         {"a_converted.mp4 <- a_converted_converted.mp4"}},
        {"a bare suffix leaves the extension; hidden files count",
         {"_converted"},
         {"_converted.mp4", ".cache_converted"},
         {".cache <- .cache_converted", ".mp4 <- _converted.mp4"}},
        {"every depth, folders keep their names",
         {"_converted"},
         {"Show_converted/Season 1/ep1_converted.mkv", "Show_converted/ep0_converted.mkv"},
         {"Show_converted/", "Show_converted/Season 1/",
          "Show_converted/Season 1/ep1.mkv <- Show_converted/Season 1/ep1_converted.mkv",
          "Show_converted/ep0.mkv <- Show_converted/ep0_converted.mkv"}},
        {"an empty list changes nothing", {}, {"a_converted.mp4"}, {"a_converted.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Context and folder are new for each row, so neither messages nor files of one row can
        // reach the next.
        test::TestContext t;
        QTemporaryDir dir;
        make_tree(dir.path(), c.before);
        clean_filenames(t.ctx, dir.path(), c.suffixes);
        EXPECT_EQ(tree(dir.path()), sorted(c.after));
        // Names that do not match are passed over without a message; a debug line here would mean
        // that a rename was tried and failed.
        EXPECT_TRUE(t.view.debug().isEmpty()) << t.view.debug().join('\n').toStdString();
    }
}

// Comparing the whole status list also shows that one rename gives exactly one line.
TEST(CleanFilenames, SaysWhatItRenamedWithFullPaths)
{
    test::TestContext t;
    QTemporaryDir dir;
    make_tree(dir.path(), {"Holiday_converted.mp4"});
    clean_filenames(t.ctx, dir.path(), {"_converted"});
    EXPECT_EQ(t.view.status(), QStringList{"✅ Renamed file: " + dir.filePath("Holiday_converted.mp4") + " -> " +
                                           dir.filePath("Holiday.mp4")});
}

// "a_converted.mp4" wants the name of a file, "b_converted.mp4" that of a folder, and "_converted"
// has nothing left without its suffix. "_converted.mp4" in the table above may be renamed because
// ".mp4" remains. All three failures are expected from one call, so a failed rename must not end
// the run.
TEST(CleanFilenames, NeverReplacesAndNeverLeavesAnEmptyName)
{
    test::TestContext t;
    QTemporaryDir dir;
    make_tree(dir.path(), {"a.mp4", "a_converted.mp4", "_converted", "b_converted.mp4", "b.mp4/"});
    clean_filenames(t.ctx, dir.path(), {"_converted"});
    // Both files survive with their contents; a folder in the way is not replaced either.
    EXPECT_EQ(tree(dir.path()), (QStringList{"_converted", "a.mp4", "a_converted.mp4", "b.mp4/", "b_converted.mp4"}));
    EXPECT_TRUE(t.view.status().isEmpty());
    // Both sides are sorted so that the test does not depend on the order in which files are
    // visited.
    EXPECT_EQ(sorted(t.view.debug()),
              sorted({"⚠️ Failed to rename file " + dir.filePath("a_converted.mp4") + ": File exists",
                      "⚠️ Failed to rename file " + dir.filePath("b_converted.mp4") + ": File exists",
                      "⚠️ Failed to rename file " + dir.filePath("_converted") + ": the new name would be empty"}));
}

// The link leads to a matching file outside the cleaned folder. A walk that followed links would
// rename files the caller never chose.
TEST(CleanFilenames, DoesNotFollowLinksToFolders)
{
    test::TestContext t;
    QTemporaryDir outside, dir;
    make_tree(outside.path(), {"Deep_converted/f_converted.mp4"});
    ASSERT_TRUE(QFile::link(outside.filePath("Deep_converted"), dir.filePath("Link")));
    clean_filenames(t.ctx, dir.path(), {"_converted"});
    EXPECT_EQ(tree(outside.path()), (QStringList{"Deep_converted/", "Deep_converted/f_converted.mp4"}));
    EXPECT_TRUE(t.view.status().isEmpty());
}

// Order matters here: once "Show_converted" is "Show", a path to "Season_converted" through the
// old name no longer exists. The status lines must therefore show Season before Show.
TEST(CleanFolders, RenamesDeepestFirstAndNeverTheChosenFolder)
{
    test::TestContext t;
    QTemporaryDir dir;
    const QString root = dir.filePath("Root_converted");
    make_tree(root, {"Show_converted/Season_converted/ep_converted.mp4", "Plain/"});
    clean_folders(t.ctx, root, {"_converted"});
    // Listed from one level above root, so a rename of root itself would show. The file's text is
    // relative to root, which is why it prints with an arrow; its own name keeps the suffix
    // because clean_folders leaves files alone.
    EXPECT_EQ(tree(dir.path()), (QStringList{"Root_converted/", "Root_converted/Plain/", "Root_converted/Show/",
                                             "Root_converted/Show/Season/",
                                             "Root_converted/Show/Season/ep_converted.mp4 <- "
                                             "Show_converted/Season_converted/ep_converted.mp4"}));
    const QString show = root + "/Show_converted";
    EXPECT_EQ(t.view.status(), (QStringList{"✅ Renamed folder: " + show + "/Season_converted -> " + show + "/Season",
                                            "✅ Renamed folder: " + show + " -> " + root + "/Show"}));
    EXPECT_TRUE(t.view.debug().isEmpty());
}

// "Keep_converted" wants the name of an empty folder. A plain POSIX rename() replaces an empty
// folder without an error, so this case fails if the no-replace rule is lost.
TEST(CleanFolders, KeepsABareSuffixAndNeverReplacesAFolderEvenAnEmptyOne)
{
    test::TestContext t;
    QTemporaryDir dir;
    make_tree(dir.path(), {"_converted/", "Keep/", "Keep_converted/x.txt", "Old_old/", "Old_converted/"});
    clean_folders(t.ctx, dir.path(), {"_converted", "_old"});
    // "Old_old" and "Old_converted" both want "Old": whichever comes second keeps its name.
    QStringList after = tree(dir.path());
    // The six are Keep, Keep_converted with its x.txt, _converted, Old and the loser of the "Old_"
    // pair. The loser's name is not fixed, so it is counted and then removed before the exact
    // comparison.
    EXPECT_EQ(after.size(), 6);
    EXPECT_EQ(after.filter(QRegularExpression("^Old_(old|converted)/$")).size(), 1);
    after.removeIf([](const QString& e) { return e.startsWith("Old_"); });
    EXPECT_EQ(after, (QStringList{"Keep/", "Keep_converted/", "Keep_converted/x.txt", "Old/", "_converted/"}));
    EXPECT_EQ(t.view.status().size(), 1);
    QStringList failures = t.view.debug();
    // The loser's failure line is taken out for the same reason; the total of three at the end
    // still counts it.
    failures.removeIf([](const QString& line) { return line.contains("/Old_"); });
    EXPECT_EQ(sorted(failures),
              sorted({"⚠️ Failed to rename folder " + dir.filePath("_converted") + ": the new name would be empty",
                      "⚠️ Failed to rename folder " + dir.filePath("Keep_converted") + ": File exists"}));
    EXPECT_EQ(t.view.debug().size(), 3);
}

// The link itself has a matching name, so it is renamed like a folder of this tree, while the
// folder it points to keeps its name.
TEST(CleanFolders, RenamesALinkToAFolderWithoutEnteringIt)
{
    test::TestContext t;
    QTemporaryDir outside, dir;
    make_tree(outside.path(), {"Deep_converted/"});
    ASSERT_TRUE(QFile::link(outside.filePath("Deep_converted"), dir.filePath("Link_converted")));
    clean_folders(t.ctx, dir.path(), {"_converted"});
    EXPECT_EQ(tree(outside.path()), QStringList{"Deep_converted/"});
    EXPECT_EQ(tree(dir.path()), QStringList{"Link -> link"});
}

TEST(RenameNoReplace, MovesOnlyOntoAFreeName)
{
    using Rename = bool (*)(const QString&, const QString&, QString*);
    // Both functions go through the same steps and must agree on results and on the "File exists"
    // text. Each pass needs its own folder because the renames change the tree.
    for (const Rename rename : {Rename(rename_no_replace), Rename(rename_no_replace_without_atomic_support)}) {
        SCOPED_TRACE(rename == rename_no_replace ? "atomic" : "without atomic support");
        QTemporaryDir dir;
        make_tree(dir.path(), {"file", "taken", "folder/", "empty/"});
        QString error;
        EXPECT_FALSE(rename(dir.filePath("file"), dir.filePath("taken"), &error));
        EXPECT_EQ(error, "File exists");
        EXPECT_FALSE(rename(dir.filePath("folder"), dir.filePath("empty"), &error));
        EXPECT_EQ(error, "File exists");
        EXPECT_FALSE(rename(dir.filePath("missing"), dir.filePath("new"), &error));
        EXPECT_FALSE(error.isEmpty());
        // A change of case alone must work. Where the file system ignores case, "File" seems to
        // exist already, as the source itself, so a bare existence check would refuse it.
        EXPECT_TRUE(rename(dir.filePath("file"), dir.filePath("File"), &error)) << error.toStdString();
        EXPECT_TRUE(rename(dir.filePath("folder"), dir.filePath("moved"), &error)) << error.toStdString();
        // "taken" prints without an arrow, which shows that the refused move did not overwrite its
        // contents.
        EXPECT_EQ(tree(dir.path()), (QStringList{"File <- file", "empty/", "moved/", "taken"}));
    }
}
