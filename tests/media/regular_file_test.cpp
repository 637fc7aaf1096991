// Reading a file that must be a regular one: anything else is refused, never waited on.
#include "media/regular_file.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korva;
using test::write_file;

namespace {

// What one call gave back, held together so that it can be returned from another thread by value.
struct Read {
    RegularOpen status = RegularOpen::Refused;
    QByteArray bytes;
    QString error;
};

// read_regular_file, guarded: should it wait on a named pipe, the pipe gets a
// writer that closes at once, the wait ends, and the test fails instead of hanging.
Read guarded_read(const QString& path, qint64 max_bytes)
{
    // The path and cap are copied into the task, so it does not depend on the caller's variables.
    // The future of std::async also waits in its destructor, so merely leaving this function would
    // not escape a blocked read.
    auto reading = std::async(std::launch::async, [=] {
        Read read;
        read.status = read_regular_file(path, max_bytes, &read.bytes, &read.error);
        return read;
    });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "waited on " << path.toStdString();
        // A non-blocking open for writing fails at once when no reader is waiting on the pipe, so
        // this rescue cannot hang itself. If a reader is waiting, the open lets it through and the
        // close gives it end of file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return reading.get();
}

// Gives each test a fresh folder with one regular file, a folder, a named pipe, and a link to the
// file and to the pipe.
class RegularFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        write_file(path("file"), "0123456789");
        ASSERT_TRUE(QDir().mkpath(path("folder")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(path("file"), path("link-to-file")));
        ASSERT_TRUE(QFile::link(path("fifo"), path("link-to-fifo")));
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

TEST_F(RegularFile, OnlyARegularFileIsReadAndWithinItsCap)
{
    // The file holds exactly 10 bytes, so a cap of 10 reads it whole and a cap of 9 refuses it:
    // the cap itself is still allowed. A path beneath a regular file counts as missing, not as
    // refused.
    const struct {
        const char* name;
        QString path;
        qint64 max_bytes;
        RegularOpen status;
        QString error;  // what it says, empty when read
    } cases[] = {
        {"a regular file", path("file"), 10, RegularOpen::Opened, {}},
        {"a link to one, followed", path("link-to-file"), 10, RegularOpen::Opened, {}},
        {"a file over the cap", path("file"), 9, RegularOpen::Refused, path("file") + " is too large"},
        {"nothing there", path("gone"), 10, RegularOpen::Missing, path("gone") + " does not exist"},
        {"nothing beneath a file", path("file/x"), 10, RegularOpen::Missing, path("file/x") + " does not exist"},
        {"a folder", path("folder"), 10, RegularOpen::Refused, path("folder") + " is a folder, not a regular file"},
        {"a named pipe", path("fifo"), 10, RegularOpen::Refused, path("fifo") + " is a named pipe, not a regular file"},
        {"a link to a named pipe", path("link-to-fifo"), 10, RegularOpen::Refused,
         path("link-to-fifo") + " is a named pipe, not a regular file"},
        {"a device", "/dev/null", 10, RegularOpen::Refused, "/dev/null is a device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = guarded_read(c.path, c.max_bytes);
        EXPECT_EQ(read.status, c.status) << read.error.toStdString();
        // An empty expected error marks the cases that must be read. For the others only the start
        // of the message is fixed, so more detail may follow it.
        if (c.error.isEmpty())
            EXPECT_EQ(read.bytes, "0123456789");
        else
            EXPECT_TRUE(read.error.startsWith(c.error)) << read.error.toStdString();
    }
}

TEST_F(RegularFile, KindsAreNamedWithoutFollowingOrOpening)
{
    // An empty answer means only that there is nothing irregular to name: a regular file and a
    // missing path both give it, so it does not prove that the file exists.
    EXPECT_EQ(irregular_kind(path("file")), "");
    EXPECT_EQ(irregular_kind(path("gone")), "");
    EXPECT_EQ(irregular_kind(path("link-to-file")), "a link");
    EXPECT_EQ(irregular_kind(path("folder")), "a folder");
    EXPECT_EQ(irregular_kind(path("fifo")), "a named pipe");
    EXPECT_EQ(irregular_kind("/dev/null"), "a device");
}

TEST_F(RegularFile, TheOpenedFileReadsAsAnyOther)
{
    QFile file;
    QString error;
    ASSERT_EQ(open_regular_file(path("file"), file, &error), RegularOpen::Opened) << error.toStdString();
    // Blocking again for the reads, and not handed to children.
    EXPECT_EQ(::fcntl(file.handle(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(file.handle(), F_GETFD) & FD_CLOEXEC, 0);
    // A limit of 4 gives three bytes here, and readAll() goes on from the fourth, so nothing is
    // lost between the two reads.
    EXPECT_EQ(file.readLine(4), "012");
    EXPECT_EQ(file.readAll(), "3456789");
}

}  // namespace
