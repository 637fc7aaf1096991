// Unfinished outputs: their names, leftovers of killed runs, publishing without replacing.
#include "encode/output_naming.h"
#include "media/file_lock.h"
#include "media/file_selection.h"
#include "support/crashing_run.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;
using test::CrashingRun;
using test::PrivateRecords;
using test::read_all;
using test::write_file;

TEST(PartialOutputs, LeftoversOfTheSameOutputGoAndLiveOnesStay)
{
    PrivateRecords records;
    QTemporaryDir dir;
    const QString output = dir.filePath("movie.mp4");
    QString error;
    // Left by killed runs: the first name, and the third while a live run held the second.
    CrashingRun first({"partial", output});
    OwnedFile live = OwnedFile::create(dir.filePath("movie.korva-partial-2.mp4"), &error);
    ASSERT_TRUE(live.valid());
    CrashingRun third({"partial", output});
    ASSERT_EQ(first.path(), dir.filePath("movie.korva-partial.mp4"));
    ASSERT_EQ(third.path(), dir.filePath("movie.korva-partial-3.mp4"));
    first.crash();
    third.crash();
    // Files of the name the program never made.
    write_file(dir.filePath("movie.korva-partial-4.mp4"), "the user's own");
    write_file(dir.filePath("other.korva-partial.mp4"), "another output's");

    QStringList said;
    auto partial = PartialOutput::create(
        output, [&said](const QString& line) { said << line; }, &error);
    ASSERT_TRUE(partial) << error.toStdString();
    EXPECT_EQ(partial->path(), dir.filePath("movie.korva-partial.mp4"));
    said.sort();
    EXPECT_EQ(said, (QStringList{"🧹 Removed leftover " + dir.filePath("movie.korva-partial-3.mp4"),
                                 "🧹 Removed leftover " + dir.filePath("movie.korva-partial.mp4")}));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("movie.korva-partial-2.mp4"))) << "its owner still runs";
    EXPECT_EQ(read_all(dir.filePath("movie.korva-partial-4.mp4")), "the user's own");
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("other.korva-partial.mp4")));

    // Published without replacing; an unpublished one is removed with its owner.
    write_file(partial->path(), "encoded");
    ASSERT_TRUE(partial->publish(&error)) << error.toStdString();
    EXPECT_EQ(read_all(output), "encoded");
    auto second = PartialOutput::create(output, {}, &error);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->publish(&error)) << "the output exists";
    const QString second_path = second->path();
    second.reset();
    EXPECT_FALSE(QFileInfo::exists(second_path));
    EXPECT_EQ(read_all(output), "encoded");

    // A link put in place of an unfinished file is not ours: it stays, and so does what it leads to.
    auto swapped = PartialOutput::create(dir.filePath("swap.mp4"), {}, &error);
    ASSERT_TRUE(swapped);
    const QString swapped_path = swapped->path();
    write_file(dir.filePath("precious.mp4"), "precious");
    ASSERT_TRUE(QFile::remove(swapped_path));
    ASSERT_TRUE(QFile::link(dir.filePath("precious.mp4"), swapped_path));
    swapped.reset();
    EXPECT_TRUE(QFileInfo(swapped_path).isSymLink());
    EXPECT_EQ(read_all(dir.filePath("precious.mp4")), "precious");
}

TEST(PartialOutputs, ALongNameGetsAShortenedPartialNameThatIsStillOurs)
{
    QTemporaryDir dir;
    // 250 bytes of base name in two-byte letters and plain ones: the output fits, the plain partial would not.
    const QString base = QString(60, QChar(0x00e9)) + QString(130, QLatin1Char('x'));
    ASSERT_EQ(QFile::encodeName(base).size(), 250);
    const QString output = dir.filePath(base + ".mp4");
    QString error;
    auto partial = PartialOutput::create(output, {}, &error);
    ASSERT_TRUE(partial) << error.toStdString();
    const QString name = QFileInfo(partial->path()).fileName();
    EXPECT_LE(QFile::encodeName(name).size(), 255);
    EXPECT_TRUE(name.endsWith(".mp4"));
    EXPECT_TRUE(is_partial_name(name)) << name.toStdString();
    EXPECT_TRUE(name.startsWith(base.left(40)));
    EXPECT_TRUE(QFileInfo::exists(partial->path()));
    ASSERT_TRUE(partial->publish(&error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(output));
}

TEST(PartialOutputs, NamesOfUnfinishedOutputsAreKnown)
{
    for (const char* name : {"a.korva-partial.mp4", "a b.korva-partial-12.MKV", "x~0123abcd.korva-partial.webm"})
        EXPECT_TRUE(is_partial_name(name)) << name;
    for (const char* name : {"a.mp4", "a.korva-partial-x.mp4", "korva-partial.mp4", "a.korva-partial-.mp4"})
        EXPECT_FALSE(is_partial_name(name)) << name;
}
