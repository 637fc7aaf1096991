// The records of what the program made: a record proves exactly one entry,
// stale ones go, and a store that cannot be used proves nothing.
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
using test::PrivateRecords;
using test::read_all;
using test::ScopedEnv;
using test::write_file;

namespace {

// Describes the file that stands at the path now, so calling it again after a replacement gives
// another identity. If the birth cannot be read, a default BirthId takes its place.
MadeEntry partial_file(const QString& path)
{
    return {MadeEntry::Kind::PartialFile, path, entry_birth(path).value_or(BirthId{}), {}};
}

// Identifies the marker inside as well as the folder, so a record fails to match when either of
// them has been replaced.
MadeEntry work_folder(const QString& path)
{
    return {MadeEntry::Kind::WorkFolder, path, entry_birth(path).value_or(BirthId{}),
            entry_birth(QDir(path).filePath(WorkFolder::MARKER))};
}

}  // namespace

TEST(MadeRecords, ARecordProvesExactlyTheEntryItWasMadeFor)
{
    PrivateRecords store;
    QTemporaryDir dir;
    write_file(dir.filePath("a.korva-partial.mp4"), "ours");
    write_file(dir.filePath("work/" + WorkFolder::MARKER), "");
    const MadeEntry file = partial_file(dir.filePath("a.korva-partial.mp4"));
    const MadeEntry folder = work_folder(dir.filePath("work"));
    QString error;
    ASSERT_TRUE(record_made(file, &error)) << error.toStdString();
    ASSERT_TRUE(record_made(folder, &error)) << error.toStdString();
    EXPECT_EQ(store.records().size(), 2);
    EXPECT_TRUE(was_made_here(file));
    EXPECT_TRUE(was_made_here(folder));
    EXPECT_EQ(QFileInfo(made_records_folder()).path(), store.config.filePath("korva_encoder/made-files"));

    // Works on a copy, so file and folder stay as recorded and each case differs from one of them
    // in a single respect.
    const auto changed = [](MadeEntry e, const std::function<void(MadeEntry&)>& change) {
        change(e);
        return e;
    };
    // The birth time is optional. If none was recorded, "born later" turns it into 0 + 1 = 1,
    // which must fail to match just as a later time does.
    const struct {
        const char* name;
        MadeEntry seen;
    } cases[] = {
        {"another path", changed(file, [&](MadeEntry& e) { e.path = dir.filePath("b.korva-partial.mp4"); })},
        {"another kind", changed(file, [](MadeEntry& e) { e.kind = MadeEntry::Kind::WorkFolder; })},
        {"another device", changed(file, [](MadeEntry& e) { e.entry.id.device += 1; })},
        {"another inode", changed(file, [](MadeEntry& e) { e.entry.id.index += 1; })},
        {"born later: the inode given to a new file",
         changed(file, [](MadeEntry& e) { e.entry.born = e.entry.born.value_or(0) + 1; })},
        {"a birth time where none was recorded, or none where one was",
         changed(file, [](MadeEntry& e) { e.entry.born = e.entry.born ? std::nullopt : std::optional<qint64>(0); })},
        {"a marker where none was recorded", changed(file, [&](MadeEntry& e) { e.marker = folder.marker; })},
        {"another marker", changed(folder, [](MadeEntry& e) { e.marker->id.index += 1; })},
        {"no marker", changed(folder, [](MadeEntry& e) { e.marker.reset(); })},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(was_made_here(c.seen)) << c.name;
        forget_made(c.seen);  // describes another entry: the record stays
    }
    // Checked after the loop, when forget_made() has been called with each of the near matches:
    // none of those calls may have removed a true record.
    EXPECT_TRUE(was_made_here(file));
    EXPECT_TRUE(was_made_here(folder));

    forget_made(file);
    EXPECT_FALSE(was_made_here(file));
    EXPECT_TRUE(was_made_here(folder));
    EXPECT_EQ(read_all(dir.filePath("a.korva-partial.mp4")), "ours") << "forgetting removes only the record";
}

TEST(MadeRecords, StaleRecordsAreDroppedAndLiveOnesKept)
{
    PrivateRecords store;
    QTemporaryDir dir;
    for (const char* name : {"live", "deleted", "replaced"})
        write_file(dir.filePath(name), "x");
    write_file(dir.filePath("work/" + WorkFolder::MARKER), "");
    write_file(dir.filePath("work-marker-replaced/" + WorkFolder::MARKER), "");
    QString error;
    for (const char* name : {"live", "deleted", "replaced"})
        ASSERT_TRUE(record_made(partial_file(dir.filePath(name)), &error)) << error.toStdString();
    ASSERT_TRUE(record_made(work_folder(dir.filePath("work")), &error));
    ASSERT_TRUE(record_made(work_folder(dir.filePath("work-marker-replaced")), &error));
    // A record that cannot be parsed must go with the stale ones and not stop the clean-up.
    write_file(made_records_folder() + "/garbage.json", "{ not a record");
    // Three files, two folders and the garbage make six.
    ASSERT_EQ(store.records().size(), 6);

    ASSERT_TRUE(QFile::remove(dir.filePath("deleted")));
    // The new file is made while the old one still exists, so the two cannot share an inode.
    // Deleting and rewriting "replaced" might have been given the same inode again.
    write_file(dir.filePath("new"), "y");
    // std::rename puts the new file over an existing one, which QFile::rename refuses to do.
    ASSERT_EQ(std::rename(QFile::encodeName(dir.filePath("new")), QFile::encodeName(dir.filePath("replaced"))), 0);
    write_file(dir.filePath("new"), "");
    // The folder itself stays the same here; only the identity of its marker changes, and that
    // alone must make the record stale.
    ASSERT_EQ(std::rename(QFile::encodeName(dir.filePath("new")),
                          QFile::encodeName(dir.filePath("work-marker-replaced/" + WorkFolder::MARKER))),
              0);

    drop_stale_made_records();
    // "live" and "work" remain. The records of the deleted file, the replaced file and the
    // replaced marker go, and so does the garbage.
    EXPECT_EQ(store.records().size(), 2) << store.records().join(' ').toStdString();
    EXPECT_TRUE(was_made_here(partial_file(dir.filePath("live"))));
    EXPECT_TRUE(was_made_here(work_folder(dir.filePath("work"))));
    EXPECT_EQ(read_all(dir.filePath("replaced")), "y") << "only records are dropped";
}

TEST(MadeRecords, AStoreThatCannotBeUsedProvesNothingAndIsNeverWrittenThrough)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mine"), "x");
    const MadeEntry file = partial_file(dir.filePath("mine"));
    QString error;
    {
        SCOPED_TRACE("a file stands where the configuration folder would go");
        write_file(dir.filePath("config"), "a file");
        // A folder cannot be created below a plain file, so the store has nowhere to go.
        ScopedEnv xdg("XDG_CONFIG_HOME", dir.filePath("config/below").toUtf8());
        EXPECT_FALSE(record_made(file, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(was_made_here(file));
    }
    // The first round replaces the store folder itself by a link, the second the folder above it.
    // In the second the store is a real folder, and the link shows only further up the path.
    for (const bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "a link in place of the folder above the store" : "a link in the store's place");
        // New folders for each round, so the link left by the first does not affect the second.
        QTemporaryDir config, elsewhere;
        ScopedEnv xdg("XDG_CONFIG_HOME", config.path().toUtf8());
        // A store holding a true record of the file, moved away and reached through a link.
        ASSERT_TRUE(record_made(file, &error)) << error.toStdString();
        const QString moved = upper ? QFileInfo(made_records_folder()).path() : made_records_folder();
        const QString target = elsewhere.filePath("store");
        ASSERT_TRUE(QDir().rename(moved, target));
        ASSERT_TRUE(QFile::link(target, moved));
        const QStringList before = test::tree_of(target);
        // Makes sure the record really moved along; with an empty target the checks below would
        // pass without showing anything.
        ASSERT_EQ(before.filter(".json").size(), 1);

        // The record is still true and can be reached by its old path, so only the link can be the
        // reason to refuse it.
        EXPECT_FALSE(was_made_here(file)) << "a record read through a link proves nothing";
        // Cleared so that the text checked below can only come from the next call.
        error.clear();
        EXPECT_FALSE(record_made(file, &error));
        EXPECT_TRUE(error.contains("is a link or not a folder")) << error.toStdString();
        // This call names exactly the recorded entry, so it would remove the record if it followed
        // the link. Neither call returns a result, so the listing taken before is the evidence.
        forget_made(file);
        drop_stale_made_records();
        EXPECT_EQ(test::tree_of(target), before) << "nothing written or removed through the link";
    }
}
