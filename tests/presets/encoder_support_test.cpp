/*
 * Runs check_encoder_support against a shell script posing as ffmpeg and compares the lines that
 * reach the view. write_fake_ffmpeg puts the script and its two listings in a temporary folder;
 * run_check points a context for a chosen system at it and hands back what the recording view
 * collected. Missing encoder families come out as status lines, the listings and the closing line
 * as debug lines. The folder must outlive the check, because the script reads its listings only
 * when it runs. The last case asks a real ffmpeg, so it only limits what may come out.
 */
#include "core/app_context.h"
#include "presets/encoder_support.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

namespace {

const QString kWarn = QString::fromUtf8("\u26A0\uFE0F");
// This text and the two below are compared whole, so a change of wording or punctuation in the
// check has to be made here too.
const QString kNvidia =
    kWarn +
    QString::fromUtf8(
        " NVIDIA GPU encoders not detected. Either the NVIDIA driver/libnvidia-encode isn\u2019t installed or this "
        "ffmpeg was built without NVENC.");
const QString kAmd = kWarn + " AMD GPU encoders not detected. On Windows you need AMF; on Linux you need VAAPI and "
                             "an ffmpeg built with VAAPI.";
const QString kIntel = kWarn + " Intel QSV encoders not detected. Ensure proper drivers and ffmpeg built with QSV.";

// The capitals matter: this listing is expected back unchanged, while the encoder listing is
// expected in lower case.
const char* kHwaccels = "Hardware acceleration methods:\nVAAPI\n";

// A stand-in ffmpeg that prints a chosen encoder listing for "-encoders" and
// a fixed one for "-hwaccels", exiting with the given statuses.
QString write_fake_ffmpeg(const QTemporaryDir& dir, const QString& encoders, int encoders_status = 0,
                          int hwaccels_status = 0)
{
    QFile list(dir.filePath("encoders.txt"));
    list.open(QIODevice::WriteOnly);
    list.write(encoders.toUtf8());
    list.close();
    QFile hw(dir.filePath("hwaccels.txt"));
    hw.open(QIODevice::WriteOnly);
    hw.write(kHwaccels);
    hw.close();

    // The script looks for its listings beside itself through $0, so all three files share one
    // folder. It switches on the second argument, so one other argument has to come before the
    // option; anything else ends with status 9.
    const QString path = dir.filePath("ffmpeg");
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("#!/bin/sh\n"
                                "here=$(dirname \"$0\")\n"
                                "case \"$2\" in\n"
                                "  -encoders) cat \"$here/encoders.txt\"; exit %1 ;;\n"
                                "  -hwaccels) cat \"$here/hwaccels.txt\"; exit %2 ;;\n"
                                "esac\n"
                                "exit 9\n")
                     .arg(encoders_status)
                     .arg(hwaccels_status)
                     .toUtf8());
    script.close();
    // Without the execute bit the program could not be started, and every case would look like a
    // missing ffmpeg.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

struct Checked {
    QStringList status;
    QStringList debug;
};

Checked run_check(const QString& os, const QString& ffmpeg)
{
    AppContext ctx(os);
    ctx.tools.ffmpeg = ffmpeg;
    test::RecordingView view;
    // The view is declared after the context and so is destroyed first; it is detached below
    // before that happens.
    ctx.attach_view(&view);
    check_encoder_support(ctx);
    ctx.attach_view(nullptr);
    return {view.status(), view.debug()};
}

}  // namespace

TEST(EncoderSupportCheck, WarnsAboutEachMissingFamilyInOrder)
{
    // Carries a VideoToolbox encoder into every listing built from it, to show that it satisfies
    // none of the three families on any system.
    const QString cpu_only = " V....D libx264  H.264\n V....D libx265  H.265\n V....D h264_videotoolbox  VT\n";
    const QString nvenc_only = cpu_only + " V....D hevc_nvenc  NVIDIA NVENC hevc encoder\n";
    const QString vaapi_and_qsv = cpu_only + " V....D h264_vaapi  VAAPI\n V..... hevc_qsv  QSV\n";
    const QString amf = cpu_only + " V....D h264_amf  AMF\n";
    const QString upper_case = cpu_only + " V....D H264_NVENC\n V....D HEVC_VAAPI\n V....D H264_QSV\n";
    struct Case {
        const char* what;
        QString os;
        QString listing;
        QStringList warnings;
    } cases[] = {
        {"no GPU encoder", "Linux", cpu_only, {kNvidia, kAmd, kIntel}},
        {"hevc_nvenc only", "Linux", nvenc_only, {kAmd, kIntel}},
        {"VAAPI and QSV", "Linux", vaapi_and_qsv, {kNvidia}},
        {"VAAPI does not count on Windows", "Windows", vaapi_and_qsv, {kNvidia, kAmd}},
        {"AMF on Windows", "Windows", amf, {kNvidia, kIntel}},
        {"AMF elsewhere", "Linux", amf, {kNvidia, kAmd, kIntel}},
        {"VideoToolbox only on macOS", "Darwin", cpu_only, {kNvidia, kAmd, kIntel}},
        {"names in capitals", "Linux", upper_case, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const Checked r = run_check(c.os, write_fake_ffmpeg(dir, c.listing));
        EXPECT_EQ(r.status, c.warnings);
        // The order is fixed as well: hwaccels, then encoders, then the closing line. It is the
        // same whether or not warnings were given.
        EXPECT_EQ(r.debug, (QStringList{QString::fromUtf8("\U0001F4CB FFmpeg -hwaccels:\n") + kHwaccels,
                                        QString::fromUtf8("\U0001F4CB FFmpeg encoder list:\n") + c.listing.toLower(),
                                        QString::fromUtf8("\u2705 Encoder detection complete.")}));
    }
}

TEST(EncoderSupportCheck, MissingFfmpegGivesOneLineAndNothingElse)
{
    QTemporaryDir dir;
    // The folder is empty, so the path names a program that does not exist and the start itself
    // fails.
    const Checked r = run_check("Linux", dir.filePath("ffmpeg"));
    ASSERT_EQ(r.status.size(), 1);
    const QString prefix = kWarn + " Could not verify encoder support: ";
    EXPECT_TRUE(r.status[0].startsWith(prefix)) << r.status[0].toStdString();
    EXPECT_GT(r.status[0].size(), prefix.size());  // the start error follows
    EXPECT_TRUE(r.debug.isEmpty());
}

TEST(EncoderSupportCheck, FailingListingEndsTheCheckWithTheExitStatus)
{
    QTemporaryDir dir;
    // The script prints its listing before it exits with 3, so the status alone has to make the
    // check give up. The hwaccels query would have succeeded, yet no debug line is expected from
    // it.
    const Checked r = run_check("Linux", write_fake_ffmpeg(dir, "libx264\n", 3));
    ASSERT_EQ(r.status.size(), 1);
    EXPECT_TRUE(r.status[0].startsWith(kWarn + " Could not verify encoder support: ")) << r.status[0].toStdString();
    EXPECT_TRUE(r.status[0].contains("-encoders"));
    EXPECT_TRUE(r.status[0].contains("3"));
    EXPECT_TRUE(r.debug.isEmpty());
}

TEST(EncoderSupportCheck, FailingHwaccelsQueryOnlyCostsItsDebugLine)
{
    QTemporaryDir dir;
    // Bare names without the flag column are enough to count as found, so no family is warned
    // about. Only the second status is a failure.
    const Checked r = run_check("Linux", write_fake_ffmpeg(dir, "h264_nvenc h264_vaapi h264_qsv\n", 0, 1));
    EXPECT_TRUE(r.status.isEmpty());
    ASSERT_EQ(r.debug.size(), 3);
    EXPECT_TRUE(r.debug[0].startsWith(kWarn + " Could not query -hwaccels: ")) << r.debug[0].toStdString();
    EXPECT_TRUE(r.debug[1].startsWith(QString::fromUtf8("\U0001F4CB FFmpeg encoder list:\n")));
}

TEST(EncoderSupportCheck, RealFfmpegListingIsChecked)
{
    const Checked r = run_check("Linux", test::ffmpeg());
    ASSERT_FALSE(r.debug.isEmpty());
    EXPECT_EQ(r.debug.last(), QString::fromUtf8("\u2705 Encoder detection complete."));
    // One warning for each family is the most there can be; how many come depends on the ffmpeg at
    // hand.
    EXPECT_LE(r.status.size(), 3);
}
