// The encoder listing of ffmpeg: the names read from it, and one question per
// ffmpeg for as long as it stays the same file.
#include "media/ffmpeg_encoders.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;
using test::read_all;

namespace {

// A stand-in that counts its starts beside it, then asks the real ffmpeg.
QString counting_ffmpeg(const QString& folder)
{
    return test::write_script(folder, "ffmpeg",
                              QStringLiteral("echo x >> '%1/starts'\nexec '%2' \"$@\"\n").arg(folder, test::ffmpeg()));
}

int starts(const QString& folder)
{
    return read_all(folder + "/starts").count('\n');
}

}  // namespace

TEST(EncoderNames, AreTheSecondWordOfEachRowAfterItsColumns)
{
    const QString listing = "Encoders:\n"
                            " V..... = Video\n"
                            " A..... = Audio\n"
                            " .F.... = Frame-level multithreading\n"
                            " ------\n"
                            " V....D libx264              libx264 H.264 (codec h264)\n"
                            " A..X.. opus                 Opus\n"
                            " A..... LIBOPUS\n"
                            "\n"
                            "not a row at all\n";
    EXPECT_EQ(encoder_names(listing), (QStringList{"libx264", "opus", "libopus"}));

    const EncoderListing real = ffmpeg_encoders(test::ffmpeg());
    ASSERT_TRUE(real.ok) << real.error.toStdString();
    for (const char* name : {"libx264", "aac", "libopus"})
        EXPECT_TRUE(real.names.contains(name)) << name;
    EXPECT_FALSE(real.names.contains("="));
}

TEST(FfmpegEncoders, AreAskedOncePerFfmpegUntilItChanges)
{
    QTemporaryDir dir;
    const QString ffmpeg = counting_ffmpeg(dir.path());
    const EncoderListing first = ffmpeg_encoders(ffmpeg);
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(ffmpeg_encoders(ffmpeg).names, first.names);
    EXPECT_EQ(starts(dir.path()), 1);

    // Another file in its place (a new build installed): asked again.
    test::write_script(dir.path(), "ffmpeg", "echo ' A..... aac  AAC'\n");
    EXPECT_EQ(ffmpeg_encoders(ffmpeg).names, QStringList{"aac"});

    // A failed question is not remembered, and says which command failed how.
    test::write_script(dir.path(), "ffmpeg", "exit 3\n");
    const EncoderListing failed = ffmpeg_encoders(ffmpeg);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "command '" + ffmpeg + " -hide_banner -encoders' returned exit status 3");
    test::write_script(dir.path(), "ffmpeg", "echo ' A..... libopus  Opus'\n");
    EXPECT_EQ(ffmpeg_encoders(ffmpeg).names, QStringList{"libopus"});
}
