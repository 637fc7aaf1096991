// Files open for writing are kept: real files held by real (stopped) processes,
// asked through the lease and through /proc; edits with their time put back.
#include "media/fd_posix.h"
#include "media/file_identity.h"
#include "media/probe_cache.h"
#include "media/safe_tree.h"
#include "media/writer_check.h"
#include "media/writer_hold_posix.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korva;
using test::read_all;
using test::write_file;

namespace {

const auto allow_all = [](const TreeEntry&) { return true; };

// A child that opens a file (korva_test_child hold HOW FILE) and stops itself
// there; it stays until the test kills it, and is reaped when it goes.
class Holder {
public:
    Holder(const char* how, const QString& file)
    {
        const QByteArray program = QFile::encodeName(test::helper("korva_test_child"));
        const QByteArray path = QFile::encodeName(file);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(program.constData(), "korva_test_child", "hold", how, path.constData(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Holder() { end(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Waits until the child has the file open (it has stopped itself); false when it could not open it.
    bool wait_held()
    {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WUNTRACED) != pid_)
            return false;
        if (WIFSTOPPED(status))
            return true;
        pid_ = -1;  // ended, and reaped
        return false;
    }
    void end()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Run as root, the files of the look through /proc are given to another user:
// root's processes whose open files cannot be looked at (those of a sandbox
// the tests run in) then do not leave the answer unknown, as they would for a
// file of root's own.
void give_away(const QString& file)
{
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    }
}

std::optional<FileId> folder_of(const QString& path)
{
    const auto stamp = entry_stamp(QFileInfo(path).absolutePath());
    return stamp ? std::optional<FileId>(stamp->id) : std::nullopt;
}

}  // namespace

TEST(WriterCheck, WritersAreFoundByTheLeaseAndThroughProcAlike)
{
    QTemporaryDir dir;
    struct Case {
        const char* how;  // nullptr: nobody holds it
        WriterState expected;
    };
    const Case cases[] = {
        {"write", WriterState::Writing}, {"both", WriterState::Writing},
        {"map", WriterState::Writing},  // no descriptor left, only a shared writable mapping
        {"read", WriterState::None},     {nullptr, WriterState::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how ? c.how : "nobody");
        const QString file = dir.filePath(QStringLiteral("%1.mp4").arg(c.how ? c.how : "free"));
        write_file(file, "recorded so far");
        give_away(file);
        std::optional<Holder> holder;
        if (c.how) {
            holder.emplace(c.how, file);
            ASSERT_TRUE(holder->wait_held());
        }
        QString reason;
        EXPECT_EQ(writer_state(file, &reason), c.expected) << reason.toStdString();
        EXPECT_EQ(writer_state_fallback(file, &reason), c.expected) << reason.toStdString();
        if (c.expected == WriterState::Writing) {
            EXPECT_TRUE(reason.contains(QStringLiteral("process %1 ").arg(holder->pid()))) << reason.toStdString();
        }
        holder.reset();
        EXPECT_EQ(writer_state(file), WriterState::None) << "the writer is gone";
        EXPECT_EQ(writer_state_fallback(file), WriterState::None);
    }

    // Only a file has writers of its own; what is not there cannot be answered for.
    EXPECT_EQ(writer_state(dir.path()), WriterState::None);
    QString reason;
    EXPECT_EQ(writer_state(dir.filePath("missing.mp4"), &reason), WriterState::Unknown);
    EXPECT_FALSE(reason.isEmpty());
}

TEST(WriterCheck, ASourceBeingWrittenIsKeptUntilItsWriterIsGone)
{
    QTemporaryDir dir;
    const QString recording = dir.filePath("in/recording.flv");
    const QString watched = dir.filePath("in/watched.mp4");
    write_file(recording, "a paused recording");
    write_file(watched, "a film someone is watching");
    const auto recording_stamp = entry_stamp(recording);
    const auto watched_stamp = entry_stamp(watched);
    const auto folder = folder_of(recording);
    Holder writer("write", recording);
    Holder reader("read", watched);
    ASSERT_TRUE(writer.wait_held());
    ASSERT_TRUE(reader.wait_held());

    QString error;
    EXPECT_FALSE(remove_file_checked(recording, *recording_stamp, *folder, &error));
    EXPECT_EQ(error, "it is still being written");
    EXPECT_EQ(read_all(recording), "a paused recording");

    // A reader does not keep a file.
    EXPECT_TRUE(remove_file_checked(watched, *watched_stamp, *folder, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(watched));

    writer.end();
    EXPECT_TRUE(remove_file_checked(recording, *recording_stamp, *folder, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(recording));
}

TEST(WriterCheck, AFolderDeletionAskedToCheckStopsAtAFileBeingWritten)
{
    QTemporaryDir dir;
    const QString top = dir.filePath("show");
    write_file(top + "/episode.nfo", "notes");
    write_file(top + "/season/recording.mp4", "still recording");
    write_file(top + "/season/watched.mkv", "being watched");
    const auto id = entry_stamp(top)->id;
    Holder writer("write", top + "/season/recording.mp4");
    Holder reader("read", top + "/season/watched.mkv");
    ASSERT_TRUE(writer.wait_held());
    ASSERT_TRUE(reader.wait_held());

    const TreeResult kept = delete_tree(top, id, allow_all, WriterCheck::On);
    EXPECT_EQ(kept.status, TreeStatus::BeingWritten);
    EXPECT_EQ(kept.detail, "season/recording.mp4");
    EXPECT_EQ(read_all(top + "/season/recording.mp4"), "still recording");

    writer.end();
    const TreeResult removed = delete_tree(top, id, allow_all, WriterCheck::On);
    EXPECT_TRUE(removed.ok()) << removed.detail.toStdString();
    EXPECT_FALSE(QFileInfo::exists(top));
}

TEST(WriterCheck, AWriterOpeningTheFileWhileItIsHeldWaitsAndFindsItStillThere)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("clip.mp4");
    write_file(file, "the file");
    const Fd folder(::open(QFile::encodeName(dir.path()).constData(), FOLDER_FLAGS));
    ASSERT_TRUE(folder.valid());
    struct stat seen {};
    ASSERT_EQ(::fstatat(folder.get(), "clip.mp4", &seen, AT_SYMLINK_NOFOLLOW), 0);

    std::optional<Holder> writer;
    {
        WriterHold hold(folder.get(), "clip.mp4", seen);
        ASSERT_TRUE(hold.same());
        ASSERT_EQ(hold.state(), WriterState::None);
        ASSERT_TRUE(hold.still_free());
        // Its open waits for the lease to be let go; the lease shows the break
        // (and the signal announcing it must not end this process).
        writer.emplace("write", file);
        const QDeadlineTimer deadline(10000);
        while (hold.still_free() && !deadline.hasExpired())
            ::usleep(1000);
        EXPECT_FALSE(hold.still_free()) << "no lease break seen";
        EXPECT_EQ(hold.state(), WriterState::Writing);
    }
    ASSERT_TRUE(writer->wait_held());
    EXPECT_EQ(read_all(file), "the file");
    QString error;
    EXPECT_FALSE(remove_file_checked(file, *entry_stamp(file), *folder_of(file), &error));
    EXPECT_EQ(error, "it is still being written");
}

TEST(FileStamps, AnEditWithItsModificationTimePutBackIsStillAChange)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a/in.mp4");
    write_file(file, "original");
    const auto before = entry_stamp(file);
    const auto key_before = ProbeCache::key_of(file, "ffprobe");
    ASSERT_TRUE(before && key_before);

    // The file system's clock has to move on first, or the change would carry the same time.
    const QString scratch = dir.filePath("scratch");
    const QDeadlineTimer deadline(10000);
    do {
        write_file(scratch, "tick");
        ::usleep(1000);
    } while (entry_stamp(scratch)->changed_ns <= before->changed_ns && !deadline.hasExpired());
    ASSERT_GT(entry_stamp(scratch)->changed_ns, before->changed_ns) << "no change time moves on";

    // As `cp -p` or `rsync -t` over it would leave it: same size, the modification time put back.
    {
        QFile edit(file);
        ASSERT_TRUE(edit.open(QIODevice::ReadWrite));
        ASSERT_EQ(edit.write("replaced"), 8);
    }
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(before->modified_ns / 1000000000),
                                       static_cast<long>(before->modified_ns % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    const auto after = entry_stamp(file);
    ASSERT_EQ(after->id, before->id);
    ASSERT_EQ(after->size, before->size);
    ASSERT_EQ(after->modified_ns, before->modified_ns);

    EXPECT_NE(after->changed_ns, before->changed_ns);
    EXPECT_FALSE(*ProbeCache::key_of(file, "ffprobe") == *key_before) << "probed again";
    QString error;
    EXPECT_FALSE(remove_file_checked(file, *before, *folder_of(file), &error));
    EXPECT_EQ(error, "the file changed during the run");
    EXPECT_EQ(read_all(file), "replaced");
    EXPECT_TRUE(remove_file_checked(file, *after, *folder_of(file), &error)) << error.toStdString();
}
