/*
 * Checks that unpacking an archive cannot write outside the target folder, stays within its limits
 * and reports damaged input. The tests build small archives from JSON member descriptions, unpack
 * them in a temporary folder and then look at the disk as well as at the returned error. Member
 * names are first tested alone through sanitize_member_path() and then through extract_zip(),
 * which has to cope with links and existing files too. Each test has its own temporary folder, so
 * their order does not matter.
 */
#include "support/zip_builder.h"
#include "upscale/zip_extract.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

namespace {

QJsonObject text_member(const QString& name, const QString& text)
{
    return {{"name", name}, {"text", text}};
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, so a comparison with
    // the expected text fails visibly.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below `folder`, relative, sorted.
QStringList files_below(const QString& folder)
{
    QStringList found;
    // Hidden and System are included so that dot files and broken links are not overlooked.
    // Folders are not reported; tests that care about one have to ask for it.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, and the tests compare whole lists.
    found.sort();
    return found;
}

}  // namespace

TEST(SanitizeMemberPath, DropsDrivesLeadingSeparatorsAndDotSteps)
{
    // Backslashes count as separators, and "." and ".." steps are dropped, not resolved:
    // "./a/./b/../c" becomes "a/b/c" and not "a/c". A name with nothing left, such as "..", gives
    // an empty string.
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {"realesrgan-ncnn-vulkan", "realesrgan-ncnn-vulkan"},
        {"models/x4.param", "models/x4.param"},
        {"../../etc/passwd", "etc/passwd"},
        {"/abs/file.bin", "abs/file.bin"},
        {"C:\\Windows\\evil.dll", "Windows/evil.dll"},
        {"c:/evil.dll", "evil.dll"},
        {"D:relative.txt", "relative.txt"},
        {"\\\\server\\share\\x", "server/share/x"},
        {"./a/./b/../c", "a/b/c"},
        {"a//b", "a/b"},
        {"..", ""},
        {"/", ""},
        {"a/b:c", "a/b:c"},  // left for the caller to refuse
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_member_path(c.name), c.expected) << c.name.toStdString();
}

TEST(ExtractZip, EscapingNamesLandInsideTheTarget)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("engine.zip");
    ASSERT_TRUE(
        test::make_zip(zip, {text_member("../up.txt", "up"), text_member("/abs.txt", "abs"),
                             text_member("C:\\win\\c.txt", "drive"), text_member("./a/./b/../c.txt", "dots"),
                             text_member("a/plain.txt", "plain"), QJsonObject{{"name", "empty/"}, {"folder", true}}}));
    // Two levels down and not created yet. A "../up.txt" taken literally would land in "out",
    // where the checks at the end would find it.
    const QString target = dir.filePath("out/engine");
    QString error;
    ASSERT_TRUE(extract_zip(zip, target, &error)) << error.toStdString();

    EXPECT_EQ(files_below(target), (QStringList{"a/b/c.txt", "a/plain.txt", "abs.txt", "up.txt", "win/c.txt"}));
    // files_below() lists no folders, so the empty one is checked separately.
    EXPECT_TRUE(QFileInfo(target + "/empty").isDir());
    EXPECT_EQ(read_file(target + "/up.txt"), "up");
    EXPECT_EQ(read_file(target + "/win/c.txt"), "drive");
    // Nothing beside the target.
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"engine"});
    // One level higher too, for a name that climbed more than one step.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"engine.zip", "out"}));
}

TEST(ExtractZip, RefusedArchivesWriteNothing)
{
    const struct {
        const char* what;
        // The link and colon rows put a harmless member before the bad one, so an extractor that
        // wrote members as it met them would leave a file behind.
        QJsonArray members;
        // Empty braces mean the default limits. In the last row each file of 600 bytes fits into
        // 1000, but together they make 1200, so the total has to be counted over all members.
        ZipLimits limits;
        // A part of the message is enough, so the wording around it may change.
        QString reason;
    } cases[] = {
        {"symbolic link",
         {text_member("first.txt", "x"), QJsonObject{{"name", "link"}, {"symlink", "/etc"}},
          text_member("link/passwd", "y")},
         {},
         "member \"link\" is a symbolic link"},
        {"colon after sanitising", {text_member("ok.txt", "x"), text_member("dir/C:evil", "y")}, {}, "is not allowed"},
        {"too many members",
         {QJsonObject{{"name", "f{}.txt"}, {"text", ""}, {"repeat", 10001}}},
         {},
         "more than 10000 members"},
        {"too large unpacked",
         {QJsonObject{{"name", "a.bin"}, {"zeros", 600}}, QJsonObject{{"name", "b.bin"}, {"zeros", 600}}},
         ZipLimits{1000, 10000},
         "more than 1000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString zip = dir.filePath("engine.zip");
        ASSERT_TRUE(test::make_zip(zip, c.members));
        const QString target = dir.filePath("engine");
        QString error;
        EXPECT_FALSE(extract_zip(zip, target, &error, c.limits));
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        // Even the target folder itself must not have been created.
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}

TEST(ExtractZip, DefaultLimits)
{
    const ZipLimits limits;
    // 4 GiB is 4294967296, too much for a 32-bit int, so the first factor is made a qint64 before
    // multiplying.
    EXPECT_EQ(limits.max_total_bytes, qint64(4) * 1024 * 1024 * 1024);
    EXPECT_EQ(limits.max_members, 10000);
}

TEST(ExtractZip, LinkAlreadyInTheTargetDoesNotLeadOutside)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    const QString target = dir.filePath("engine");
    QDir().mkpath(outside);
    QDir().mkpath(target);
    // The member name "models/x.param" is harmless by itself. Only the link on disk leads it out
    // of the target, so cleaning names cannot catch this case.
    ASSERT_TRUE(QFile::link(outside, target + "/models"));
    const QString zip = dir.filePath("engine.zip");
    ASSERT_TRUE(test::make_zip(zip, {text_member("models/x.param", "weights")}));

    QString error;
    EXPECT_FALSE(extract_zip(zip, target, &error));
    EXPECT_TRUE(error.contains("outside")) << error.toStdString();
    // The error alone would not do: the file must not have been written through the link either.
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST(ExtractZip, ReplacesFilesKeepsOthersAndReplacesLinksByFiles)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("engine");
    QDir().mkpath(target);
    QFile old_file(target + "/engine");
    ASSERT_TRUE(old_file.open(QIODevice::WriteOnly));
    old_file.write("old engine");
    old_file.close();
    // Not in the archive, so it has to survive: unpacking adds to a folder and does not empty it
    // first.
    QFile extra(target + "/only-old.bin");
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();
    const QString victim = dir.filePath("victim.txt");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("untouched");
    v.close();
    // Opening note.txt for writing would follow this link and overwrite the victim. The link has
    // to be removed and a plain file put in its place.
    ASSERT_TRUE(QFile::link(victim, target + "/note.txt"));

    const QString zip = dir.filePath("engine.zip");
    ASSERT_TRUE(test::make_zip(zip, {text_member("engine", "new engine"), text_member("note.txt", "note")}));
    QString error;
    ASSERT_TRUE(extract_zip(zip, target, &error)) << error.toStdString();
    EXPECT_EQ(read_file(target + "/engine"), "new engine");
    EXPECT_TRUE(QFile::exists(target + "/only-old.bin"));
    EXPECT_FALSE(QFileInfo(target + "/note.txt").isSymLink());
    EXPECT_EQ(read_file(target + "/note.txt"), "note");
    // Shows that the new text went into the new file and not through the old link.
    EXPECT_EQ(read_file(victim), "untouched");
}

TEST(ExtractZip, DamagedOrForeignFilesFail)
{
    QTemporaryDir dir;
    const QString not_zip = dir.filePath("not.zip");
    QFile f(not_zip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is plain text, not an archive");
    f.close();
    const QString damaged = dir.filePath("damaged.zip");
    // Text that hardly compresses, so the damage lands inside the compressed data.
    QByteArray noise = "seed";
    QString text;
    for (int i = 0; i < 200; ++i) {
        // Each round hashes the previous digest, so the text is the same on every run. 200 rounds
        // of 64 hex digits make 12800 characters, and as a hex digit carries four bits, they
        // cannot shrink much below 6400 bytes.
        noise = QCryptographicHash::hash(noise, QCryptographicHash::Sha256);
        text += QString::fromLatin1(noise.toHex());
    }
    ASSERT_TRUE(test::make_zip(damaged, {text_member("a.txt", text)}));
    QFile d(damaged);
    // ReadWrite keeps the existing content; WriteOnly alone would empty the file.
    ASSERT_TRUE(d.open(QIODevice::ReadWrite));
    // Bytes 3000 to 3039 lie well inside the member's data, so the directory at the end of the
    // archive stays readable and the damage shows only on unpacking.
    d.seek(3000);
    d.write(QByteArray(40, '\x5a'));
    d.close();

    // The last path was never created, so a file that cannot be opened is covered as well.
    for (const QString& archive : {not_zip, damaged, dir.filePath("missing.zip")}) {
        QString error;
        EXPECT_FALSE(extract_zip(archive, dir.filePath("engine"), &error)) << archive.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}
