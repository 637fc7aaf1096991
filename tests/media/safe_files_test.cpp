// Deleting through folder handles, locked files of ours, leftovers of work folders.
#include "media/file_lock.h"
#include "media/file_selection.h"
#include "media/safe_tree.h"
#include "media/save_file.h"
#include "media/work_folder.h"
#include "support/crashing_run.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace korva;
using test::CrashingRun;
using test::PrivateRecords;
using test::read_all;
using test::write_file;
using test::write_raw_name;

namespace {

// These are the answers the tests give to the deleting code. delete_tree asks about entries it is
// going to remove, and remove_if_unlocked asks whether the file with this birth is proven to be
// ours.
const auto allow_all = [](const TreeEntry&) { return true; };
const auto proven = [](const BirthId&) { return true; };
const auto unproven = [](const BirthId&) { return false; };

}  // namespace

// The tree holds links to a folder and to a file outside it. Deleting must take away the links and
// leave what they point to.
TEST(SafeTree, NeverFollowsALinkAndRefusesATopFolderThatBecameOne)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    write_file(outside + "/precious.txt", "keep");
    write_file(dir.filePath("tree/a.txt"), "x");
    write_file(dir.filePath("tree/sub/b.txt"), "x");
    ASSERT_TRUE(QFile::link(outside, dir.filePath("tree/sub/to-outside")));
    ASSERT_TRUE(QFile::link(outside + "/precious.txt", dir.filePath("tree/file-link")));

    // The top folder given as a link is refused, and nothing is touched.
    ASSERT_TRUE(QFile::link(dir.filePath("tree"), dir.filePath("tree-link")));
    // nullopt states no expected identity, so the refusal comes from the link alone.
    EXPECT_EQ(delete_tree(dir.filePath("tree-link"), std::nullopt, allow_all).status, TreeStatus::IsLink);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("tree/a.txt")));

    // A folder that is no longer the one expected is refused as well.
    const auto other = entry_stamp(outside);
    // The identity given belongs to "outside" while the path leads to "tree", as if the folder had
    // been exchanged after it was recorded.
    EXPECT_EQ(delete_tree(dir.filePath("tree"), other->id, allow_all).status, TreeStatus::Replaced);
    EXPECT_EQ(delete_tree(dir.filePath("missing"), std::nullopt, allow_all).status, TreeStatus::Missing);

    // Links beneath are removed as links.
    const auto tree = entry_stamp(dir.filePath("tree"));
    EXPECT_TRUE(delete_tree(dir.filePath("tree"), tree->id, allow_all).ok());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("tree")));
    EXPECT_EQ(read_all(outside + "/precious.txt"), "keep");
}

TEST(SafeTree, ScanSeesEveryEntryOnceWithItsFolderAndUnreadableNames)
{
    QTemporaryDir dir;
    write_file(dir.filePath("t/a.mp4"), "x");
    write_file(dir.filePath("t/sub/b.srt"), "x");
    // The bytes ff and fe never occur in UTF-8, so this name cannot be kept faithfully in a
    // QString and has to be written raw.
    write_raw_name(dir.filePath("t/sub"), "bad\xff\xfe.mp4");
    QStringList seen;
    int unreadable = 0;
    // Taken before the scan so that the callback can compare it. For an unreadable name the
    // folder's identity is what tells where the entry lies, as its name is empty.
    const auto sub = entry_stamp(dir.filePath("t/sub"));
    const TreeResult r = scan_tree(dir.filePath("t"), std::nullopt, [&](const TreeEntry& e) {
        if (!e.name_readable) {
            unreadable += 1;
            EXPECT_TRUE(e.name.isEmpty());
            EXPECT_EQ(e.folder, sub->id);
            return;
        }
        seen << e.relative;
    });
    ASSERT_TRUE(r.ok()) << r.detail.toStdString();
    // A folder lists its entries in no fixed order, so they are sorted before comparing. The
    // folder "sub" counts as an entry, the top folder does not.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"a.mp4", "sub", "sub/b.srt"}));
    EXPECT_EQ(unreadable, 1);

    // A refused entry stops the deletion; what was refused stays.
    const TreeResult refused =
        delete_tree(dir.filePath("t"), std::nullopt, [](const TreeEntry& e) { return e.name_readable; });
    // "t/sub" must stay because the refused file is still in it. Whether a.mp4 was removed before
    // the refusal depends on the order of the walk, so it is not checked.
    EXPECT_EQ(refused.status, TreeStatus::Refused);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("t/sub")));
    // Allowed, such a name goes like any other.
    EXPECT_TRUE(delete_tree(dir.filePath("t"), std::nullopt, allow_all).ok());
}

TEST(SafeTree, RemovesAFileOnlyWhileItIsStillTheOneRecorded)
{
    QTemporaryDir dir;
    write_file(dir.filePath("a/in.mp4"), "video");
    // The stamp describes the file and the folder's identity says where it must lie. Removal needs
    // both to match.
    const auto stamp = entry_stamp(dir.filePath("a/in.mp4"));
    const auto folder = entry_stamp(dir.filePath("a"));
    QString error;

    // Changed since: kept.
    write_file(dir.filePath("a/in.mp4"), "another video");
    // The new content is 13 bytes instead of 5, so the file no longer fits its stamp.
    EXPECT_FALSE(remove_file_checked(dir.filePath("a/in.mp4"), *stamp, folder->id, &error));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("a/in.mp4")));

    // Its folder swapped for a link to a folder holding a file of that name: nothing there is touched.
    const auto now = entry_stamp(dir.filePath("a/in.mp4"));
    write_file(dir.filePath("elsewhere/in.mp4"), "not yours");
    ASSERT_TRUE(QDir().rename(dir.filePath("a"), dir.filePath("a-moved")));
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("a")));
    EXPECT_FALSE(remove_file_checked(dir.filePath("a/in.mp4"), *now, folder->id, &error));
    EXPECT_EQ(read_all(dir.filePath("elsewhere/in.mp4")), "not yours");

    // The file as recorded, in its folder: removed.
    EXPECT_TRUE(remove_file_checked(dir.filePath("a-moved/in.mp4"), *now, folder->id, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a-moved/in.mp4")));
}

// Removal takes two things, a free lock and a proven birth. The steps withhold first one and then
// the other before granting both.
TEST(OwnedFiles, ALockedFileIsNeverTakenForALeftover)
{
    QTemporaryDir dir;
    QString error;
    OwnedFile owned = OwnedFile::create(dir.filePath("ours"), &error);
    ASSERT_TRUE(owned.valid()) << error.toStdString();
    const std::optional<BirthId> birth = owned.birth();
    ASSERT_TRUE(birth);
    // The birth known to the owner must equal the one read through the path, since a later run has
    // just the path to go by.
    EXPECT_EQ(birth, entry_birth(dir.filePath("ours")));
    EXPECT_FALSE(OwnedFile::create(dir.filePath("ours"), &error).valid()) << "never an existing entry";
    // The proof is granted here, so it is the lock still held by "owned" that keeps the file.
    EXPECT_FALSE(remove_if_unlocked(dir.filePath("ours"), proven));
    // Releasing gives up the lock but leaves the file in place, as a leftover would be.
    owned.release();
    // Unproven, it stays however free it is.
    EXPECT_FALSE(remove_if_unlocked(dir.filePath("ours"), unproven));
    std::optional<BirthId> asked;
    EXPECT_TRUE(remove_if_unlocked(dir.filePath("ours"), [&asked](const BirthId& seen) {
        asked = seen;
        return true;
    }));
    EXPECT_EQ(asked, birth) << "the proof is asked about the file itself";

    // Links and folders are never removed this way, nor made through.
    write_file(dir.filePath("target"), "keep");
    ASSERT_TRUE(QFile::link(dir.filePath("target"), dir.filePath("link")));
    EXPECT_FALSE(remove_if_unlocked(dir.filePath("link"), proven));
    // Creating through the link would open the target for writing, so the link counts as an
    // existing entry and is refused.
    EXPECT_FALSE(OwnedFile::create(dir.filePath("link"), &error).valid());
    EXPECT_EQ(read_all(dir.filePath("target")), "keep");
    QDir().mkpath(dir.filePath("folder"));
    EXPECT_FALSE(remove_if_unlocked(dir.filePath("folder"), proven));
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
}

// Sets up one true leftover among folders that only resemble it, then checks that creating a work
// folder removes just that one and picks names that are free.
TEST(WorkFolders, LeftoversWithAFreeMarkerGoAndAUsersFolderStays)
{
    PrivateRecords records;
    QTemporaryDir dir;
    // A killed job's folder: marker present, nobody holds it.
    CrashingRun killed({"work", dir.path(), "clip_ai_tmp"});
    ASSERT_EQ(killed.path(), dir.filePath("clip_ai_tmp"));
    // The folder and its marker must outlive the process, which the next check confirms, while its
    // lock ends with it.
    killed.crash();
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("clip_ai_tmp/" + WorkFolder::MARKER)));
    // A user's folder that merely has the name, one with a marker of its own, and a link by the name.
    write_file(dir.filePath("clip_ai_tmp_2/mine.txt"), "mine");
    write_file(dir.filePath("clip_ai_tmp_5/" + WorkFolder::MARKER), "");
    write_file(dir.filePath("clip_ai_tmp_5/mine.txt"), "mine too");
    write_file(dir.filePath("target/" + WorkFolder::MARKER), "");
    ASSERT_TRUE(QFile::link(dir.filePath("target"), dir.filePath("clip_ai_tmp_3")));

    QStringList said;
    QString error;
    // Creating first clears leftovers of the same name and reports each through the callback. The
    // base name is free again after that and is taken for the new folder.
    auto work = WorkFolder::create(
        dir.path(), "clip_ai_tmp", [&said](const QString& line) { said << line; }, &error);
    ASSERT_TRUE(work) << error.toStdString();
    EXPECT_EQ(said, QStringList{"🧹 Removed leftover " + dir.filePath("clip_ai_tmp")});
    EXPECT_EQ(work->path(), dir.filePath("clip_ai_tmp"));
    EXPECT_EQ(read_all(dir.filePath("clip_ai_tmp_2/mine.txt")), "mine");
    // This folder has a marker that nobody holds, just like the leftover. A marker alone is
    // therefore not proof enough to delete a folder.
    EXPECT_EQ(read_all(dir.filePath("clip_ai_tmp_5/mine.txt")), "mine too");
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("clip_ai_tmp_5/" + WorkFolder::MARKER)));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("target/" + WorkFolder::MARKER)));

    // A live job's folder is left to it; ours goes when we are done.
    auto second = WorkFolder::create(dir.path(), "clip_ai_tmp", {}, &error);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path(), dir.filePath("clip_ai_tmp_4"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("clip_ai_tmp")));
    write_file(work->path() + "/frames/f.png", "x");
    // Copied now, because the object is gone after the reset. Destroying it removes the folder
    // with all its content, including the nested frame.
    const QString first = work->path();
    work.reset();
    EXPECT_FALSE(QFileInfo::exists(first));
}

TEST(SaveFile, ReplacesARegularFileWholeAndNeverWritesThroughALink)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.txt");
    write_file(victim, "the user's");
    QString error;

    // A plain file: replaced whole, its permissions kept, nothing left beside it.
    const QString plain = dir.filePath("plain.json");
    // The old text is longer than the new one, so writing over it without cutting it off would
    // leave a tail behind "new".
    write_file(plain, "old and longer");
    QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(save_file(plain, "new", &error)) << error.toStdString();
    EXPECT_EQ(read_all(plain), "new");
    // QFileInfo also reports what the current user may do, in separate flags. The mask keeps the
    // read and write bits of owner, group and others, so that the comparison is exact and shows a
    // right that was added as well.
    const QFileDevice::Permissions read_write = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFileInfo(plain).permissions() & read_write, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(save_file(dir.filePath("fresh.json"), "made", &error)) << error.toStdString();
    EXPECT_EQ(read_all(dir.filePath("fresh.json")), "made");

    // A link, dangling or not, and a folder are refused and left as they are.
    ASSERT_TRUE(QFile::link(victim, dir.filePath("link.json")));
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling.json")));
    QDir().mkpath(dir.filePath("folder.json"));
    // Each refusal must leave the entry as it was. Following dangling.json would have created
    // "nowhere", which is checked below.
    for (const char* name : {"link.json", "dangling.json", "folder.json"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(save_file(dir.filePath(name), "theirs", &error));
        EXPECT_TRUE(error.contains("is a link or not a file")) << error.toStdString();
    }
    EXPECT_EQ(read_all(victim), "the user's");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
    EXPECT_TRUE(QFileInfo(dir.filePath("link.json")).isSymLink());
    // The five are victim.txt, plain.json, fresh.json and the two links. QDir::System is needed to
    // list the dangling link and QDir::Hidden to catch a temporary file with a leading dot, while
    // folder.json is not counted. A sixth entry would be something left behind by saving.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 5)
        << QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).join(' ').toStdString();
}
