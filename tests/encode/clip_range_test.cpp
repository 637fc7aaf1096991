/*
 * Checks how a clip range that is negative or back to front gets corrected, and at which moment
 * the correction reaches the settings. The first test calls the builders and then
 * settle_clip_range on the same JobSettings, so the order of calls within a case is part of what
 * it proves. The second test sends a generated one-second clip through encode_one_file and
 * encode_found_files, then reads back the settings and the length of the output.
 */
#include "core/job_settings.h"
#include "encode/batch_run.h"
#include "encode/command_builder.h"
#include "encode/single_file.h"
#include "media/probe.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace korva;

// The builders read the corrected range and change nothing; only the step
// where a file's encode begins writes the correction back.
TEST(ClipRange, BuildersLeaveTheSettingsAndTheTurnSettlesThem)
{
    struct Case {
        double start, end;
        // Options expected in the command. A start of 0 gives no -ss. For 20 to 10 the end is
        // raised to the start, and the empty range 20 to 20 gives no -to, so the clip runs on from
        // 20 s.
        QStringList args;
        double start_after, end_after;
    } cases[] = {
        {-3, 8, {"-to", "8.000"}, 0, 8},
        {20, 10, {"-ss", "20.000"}, 20, 20},
        {-2, -1, {}, 0, 0},
        {1.5, 4, {"-ss", "1.500", "-to", "4.000"}, 1.5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.start).arg(c.end).toStdString());
        JobSettings s("Linux");
        s.clip_enabled.set(true);
        s.clip_start.set(c.start);
        s.clip_end.set(c.end);
        const VideoChoice video = VideoChoice::read(s);
        const QStringList single = build_single_file_vector("ffmpeg", s, video, "/v/a.mp4", "", "/o/a.mp4");
        const QStringList batch = build_batch_vector("ffmpeg", s, video, "/v/a.mp4", {}, "/o/a.mp4");
        // mid(2) skips the program and -y. The trim must sit before -i, where ffmpeg applies it to
        // the input.
        EXPECT_EQ(single.mid(2, c.args.size()), c.args);
        EXPECT_EQ(batch.mid(2, c.args.size()), c.args);
        EXPECT_EQ(single.at(2 + c.args.size()), "-i");
        EXPECT_EQ(clip_args(clip_range(s)), c.args);
        EXPECT_DOUBLE_EQ(s.clip_start.get(), c.start);  // untouched by every builder
        EXPECT_DOUBLE_EQ(s.clip_end.get(), c.end);

        // Has to follow the builder checks: from here on s holds the corrected values.
        const ClipRange settled = settle_clip_range(s);
        EXPECT_EQ(clip_args(settled), c.args);
        EXPECT_DOUBLE_EQ(s.clip_start.get(), c.start_after);
        EXPECT_DOUBLE_EQ(s.clip_end.get(), c.end_after);
    }
    JobSettings off("Linux");
    off.clip_start.set(-3);
    off.clip_end.set(-5);
    EXPECT_FALSE(settle_clip_range(off).on);
    EXPECT_DOUBLE_EQ(off.clip_start.get(), -3);  // off: nothing written
    EXPECT_DOUBLE_EQ(off.clip_end.get(), -5);
}

// A real encode of each road leaves the corrected range in the settings, as the
// user sees it afterwards, and trims the output to it.
TEST(ClipRange, EachRoadWritesTheCorrectedRangeBackWhenItsEncodeBegins)
{
    struct Road {
        const char* name;
        std::function<bool(AppContext&, const QString& source, const QString& output)> encode;
    } roads[] = {
        {"single file",
         [](AppContext& ctx, const QString& source, const QString& output) {
             return encode_one_file(ctx, source, {}).ok && QFileInfo::exists(output);
         }},
        {"folder run",
         [](AppContext& ctx, const QString& source, const QString& output) {
             return encode_found_files(ctx, {source}) && QFileInfo::exists(output);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        test::TestContext t;
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("src"));
        const QString source = test::make_clip(dir.filePath("src"), "clip.mkv", 1.0);
        ASSERT_FALSE(source.isEmpty());
        JobSettings& s = t.ctx.settings;
        s.clip_enabled.set(true);
        s.clip_start.set(-1);
        s.clip_end.set(0.5);
        // The encoder is not told this path; it follows from the folder src and the default
        // settings.
        ASSERT_TRUE(road.encode(t.ctx, source, dir.filePath("src_converted/clip.mp4")));
        EXPECT_DOUBLE_EQ(s.clip_start.get(), 0);
        EXPECT_DOUBLE_EQ(s.clip_end.get(), 0.5);
        const auto seconds = get_video_duration(t.ctx, dir.filePath("src_converted/clip.mp4"));
        ASSERT_TRUE(seconds.has_value());
        // The untrimmed clip lasts 1.0 s and the range 0.5 s, so 0.8 tells them apart with room
        // for frame rounding.
        EXPECT_LT(*seconds, 0.8);
    }
}
