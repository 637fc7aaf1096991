/*
 * Pins the exact ffmpeg argument vectors that the builders make from a JobSettings. The first
 * tests check the trim and audio blocks alone, and the later ones check whole vectors, in which
 * those blocks must appear at fixed places. Whole-vector tests read a VideoChoice from the
 * settings after these are filled in and pass both to the builder. Vectors are compared element by
 * element, so a changed default, a moved option or an extra one fails the test.
 */
#include "core/job_settings.h"
#include "encode/command_builder.h"

#include <gtest/gtest.h>

using namespace korva;

// _get_clip_args returns the options and writes the corrected range back in the same call, so the
// settings are checked after it. With the clip switched off it does neither, even for a negative
// start.
TEST(ClipArgs, TrimTheInputAndCorrectTheSettings)
{
    struct Case {
        bool enabled;
        double start, end;
        // An end of 0 means no end: -3 to 0 becomes 0 to 0 and gives no options, so the whole
        // input is used. Times are printed with three decimals, so 7.25 becomes 7.250.
        QStringList args;
        double start_after, end_after;
    } cases[] = {
        {true, 12.5, 30, {"-ss", "12.500", "-to", "30.000"}, 12.5, 30},
        {true, 0, 0, {}, 0, 0},
        {true, 20, 10, {"-ss", "20.000"}, 20, 20},
        {true, -3, 0, {}, 0, 0},
        {true, -3, 8, {"-to", "8.000"}, 0, 8},
        {true, 0, 7.25, {"-to", "7.250"}, 0, 7.25},
        {false, 5, 9, {}, 5, 9},  // off: nothing, settings untouched
        {false, -3, 1, {}, -3, 1},
    };
    for (const Case& c : cases) {
        JobSettings s("Linux");
        s.clip_enabled.set(c.enabled);
        s.clip_start.set(c.start);
        s.clip_end.set(c.end);
        EXPECT_EQ(_get_clip_args(s), c.args) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(s.clip_start.get(), c.start_after);
        EXPECT_DOUBLE_EQ(s.clip_end.get(), c.end_after);
    }
}

TEST(AudioBlock, FollowsTheAudioSettings)
{
    // What the default audio settings give; the cases below add their filters to this.
    const QStringList base{"-c:a", "aac", "-b:a", "96k", "-ar", "48000", "-ac", "2"};
    struct Case {
        bool remove, normalize;
        // A volume of 1.0 adds no filter. Otherwise the volume comes after loudnorm in one chain,
        // because loudnorm would level out a gain applied before it. Whole numbers keep one
        // decimal, as in volume=2.0. Removing the audio wins over both filters.
        double volume;
        QStringList expected;
    } cases[] = {
        {false, false, 1.0, base},
        {false, true, 1.0, base + QStringList{"-af", "loudnorm"}},
        {false, false, 1.5, base + QStringList{"-af", "volume=1.5"}},
        {false, true, 1.5, base + QStringList{"-af", "loudnorm,volume=1.5"}},
        {false, false, 0.25, base + QStringList{"-af", "volume=0.25"}},
        {false, false, 2.0, base + QStringList{"-af", "volume=2.0"}},
        {true, true, 1.5, {"-an"}},
    };
    for (const Case& c : cases) {
        JobSettings s("Linux");
        s.remove_audio.set(c.remove);
        s.normalize_audio.set(c.normalize);
        s.audio_volume.set(c.volume);
        EXPECT_EQ(audio_block(s), c.expected) << c.volume;
    }
    JobSettings copy("Linux");
    copy.audio_codec.set("copy");
    EXPECT_EQ(audio_block(copy).mid(0, 2), (QStringList{"-c:a", "copy"}));
}

// Opus is asked of libopus at a sample rate and bit rate it takes; every other
// codec keeps its choice as it is.
TEST(AudioBlock, OpusGoesToLibopusAtARateAndBitRateItTakes)
{
    // The Opus encoder takes 48000, 24000, 16000, 12000 and 8000 Hz, so 44100 and 96000 become
    // 48000 while 16000 stays. libopus allows at most 256k per channel: 320k is cut to 256k for
    // one channel but stays for two, where the limit is 512k.
    struct Case {
        const char* codec;
        const char* bitrate;
        const char* rate;
        const char* channels;
        QStringList expected;
    } cases[] = {
        {"opus", "96k", "48000", "2", {"-c:a", "libopus", "-b:a", "96k", "-ar", "48000", "-ac", "2"}},
        {"opus", "96k", "44100", "2", {"-c:a", "libopus", "-b:a", "96k", "-ar", "48000", "-ac", "2"}},
        {"opus", "128k", "96000", "6", {"-c:a", "libopus", "-b:a", "128k", "-ar", "48000", "-ac", "6"}},
        {"opus", "320k", "48000", "1", {"-c:a", "libopus", "-b:a", "256k", "-ar", "48000", "-ac", "1"}},
        {"opus", "320k", "48000", "2", {"-c:a", "libopus", "-b:a", "320k", "-ar", "48000", "-ac", "2"}},
        {"opus", "64k", "16000", "1", {"-c:a", "libopus", "-b:a", "64k", "-ar", "16000", "-ac", "1"}},
        {"aac", "320k", "44100", "1", {"-c:a", "aac", "-b:a", "320k", "-ar", "44100", "-ac", "1"}},
        {"mp3", "128k", "96000", "2", {"-c:a", "mp3", "-b:a", "128k", "-ar", "96000", "-ac", "2"}},
        {"copy", "96k", "44100", "2", {"-c:a", "copy", "-b:a", "96k", "-ar", "44100", "-ac", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.bitrate + " " + c.rate + " " + c.channels);
        JobSettings s("Linux");
        s.audio_codec.set(c.codec);
        s.audio_bitrate.set(c.bitrate);
        s.sample_rate.set(c.rate);
        s.audio_channels.set(c.channels);
        EXPECT_EQ(audio_block(s), c.expected);
    }
    // Removal is decided before the codec, so choosing Opus leaves no trace in the arguments.
    JobSettings none("Linux");
    none.audio_codec.set("opus");
    none.remove_audio.set(true);
    EXPECT_EQ(audio_block(none), QStringList{"-an"});
}

TEST(SingleFileVector, HasItsRowsInOrder)
{
    JobSettings s("Linux");
    s.framerate.set("29.97");
    s.subtitle_mode.set("remove");
    s.clip_enabled.set(true);
    s.clip_start.set(12.5);
    s.clip_end.set(30);
    const VideoChoice video = VideoChoice::read(s);
    // The trim belongs to the input and so precedes -i; codec, filter and rate options belong to
    // the output and stand between the input and the output path. Paths with spaces are single
    // elements without quotes, since each element is one argument.
    EXPECT_EQ(build_single_file_vector("/bin/ffmpeg", s, video, "/v/a b.mkv", "scale=1280x720", "/out/a b.mp4"),
              (QStringList{"/bin/ffmpeg", "-y",         "-ss",     "12.500",      "-to",  "30.000",
                           "-i",          "/v/a b.mkv", "-map",    "0:v:0?",      "-map", "0:a?",
                           "-c:v",        "libx265",    "-preset", "fast",        "-crf", "22",
                           "-tag:v",      "hvc1",       "-c:a",    "aac",         "-b:a", "96k",
                           "-ar",         "48000",      "-ac",     "2",           "-vf",  "scale=1280x720",
                           "-r",          "29.97",      "-sn",     "/out/a b.mp4"}));

    // With the audio removed its -map row goes too, and normalizing adds no filter. The empty
    // filter string yields no -vf.
    JobSettings plain("Linux");
    plain.remove_audio.set(true);
    plain.normalize_audio.set(true);
    EXPECT_EQ(build_single_file_vector("ffmpeg", plain, VideoChoice::read(plain), "/v/-dash.mp4", "", "/o.mp4"),
              (QStringList{"ffmpeg", "-y", "-i", "/v/-dash.mp4", "-map", "0:v:0?", "-c:v", "libx265", "-preset", "fast",
                           "-crf", "22", "-tag:v", "hvc1", "-an", "/o.mp4"}));
}

TEST(BatchVector, ScalesAndCarriesSubtitleArguments)
{
    JobSettings s("Linux");
    s.resolution.set("1280x720");
    s.upscale_mode.set("ffmpeg_enhanced");  // the folder run scales plainly whatever the mode
    SubtitleArgs subs;
    // -sub_charenc is an input option and applies to the next -i, so it must stay directly before
    // the subtitle file. The subtitle comes after the video, which keeps the video as input 0 and
    // makes the subtitle 1:0 in the map below.
    subs.inputs = {"-sub_charenc", "UTF-8", "-i", "/v/a.srt"};
    subs.stream_args = {"-map", "1:0", "-c:s", "mov_text"};
    subs.burn_filter = "subtitles='/v/a.srt'";
    const QStringList v = build_batch_vector("ffmpeg", s, VideoChoice::read(s), "/v/a.mp4", subs, "/o/a.mp4");
    EXPECT_EQ(v, (QStringList{"ffmpeg",       "-y",
                              "-i",           "/v/a.mp4",
                              "-sub_charenc", "UTF-8",
                              "-i",           "/v/a.srt",
                              "-map",         "0:v:0?",
                              "-map",         "0:a?",
                              "-map",         "1:0",
                              "-c:s",         "mov_text",
                              "-c:v",         "libx265",
                              "-preset",      "fast",
                              "-crf",         "22",
                              "-tag:v",       "hvc1",
                              "-c:a",         "aac",
                              "-b:a",         "96k",
                              "-ar",          "48000",
                              "-ac",          "2",
                              "-vf",          "scale=1280x720,subtitles='/v/a.srt'",
                              "/o/a.mp4"}));
    // ffmpeg takes one simple filter chain for an output stream, so a second -vf would replace the
    // first instead of adding to it. Scale and subtitles are therefore joined with a comma, scale
    // first, and the text is drawn at the final size.
    EXPECT_EQ(v.count("-vf"), 1);

    // Without a resolution the burn filter stands alone in -vf, with no leading comma; with no
    // subtitles either, -vf is left out.
    JobSettings original("Linux");
    SubtitleArgs burn;
    burn.burn_filter = "subtitles='/v/a.srt'";
    const QStringList only_burn =
        build_batch_vector("ffmpeg", original, VideoChoice::read(original), "/v/a.mp4", burn, "/o.mp4");
    EXPECT_EQ(only_burn.at(only_burn.indexOf("-vf") + 1), "subtitles='/v/a.srt'");
    EXPECT_FALSE(
        build_batch_vector("ffmpeg", original, VideoChoice::read(original), "/v/a.mp4", {}, "/o.mp4").contains("-vf"));
    // The log line joins the arguments with single spaces and adds no quotes.
    EXPECT_EQ(running_command_line({"ffmpeg", "-i", "/v/a b.mp4"}), "Running FFmpeg command: ffmpeg -i /v/a b.mp4");
}

// Where the format or the source needs more than the plain vector, only there.
TEST(Vectors, AddWhatTheFormatAndTheSourceNeedToPlay)
{
    // Builds a folder-run vector with the audio removed, which keeps the expected lists short. The
    // source picture is the last argument, and what the encoder needs is worked out from it.
    const auto vector = [](const QString& format, const QString& encoder, const QString& framerate,
                           const SourcePicture& picture) {
        JobSettings s("Linux");
        s.output_format.set(format);
        s.encoder.set(encoder);
        s.framerate.set(framerate);
        s.remove_audio.set(true);
        return build_batch_vector("ffmpeg", s, VideoChoice::read(s), "/v/a.mp4", {}, "/o/a." + format, picture);
    };
    // An 8-bit 4:2:0 picture with even sides needs no conversion, so differences in the cases
    // using it come from the format, encoder or frame rate.
    const SourcePicture plain{"yuv420p", 640, 360};
    const QStringList h264_head{"ffmpeg", "-y",      "-i",      "/v/a.mp4", "-map", "0:v:0?",
                                "-c:v",   "libx264", "-preset", "fast",     "-crf", "22"};
    struct Case {
        const char* name;
        // Filled while the table is built, before the loop runs. For the odd size, trunc(641/2)*2
        // gives 640 and 361 gives 360, as 4:2:0 needs even sides. VAAPI encodes from surfaces in
        // video memory, hence the upload filter. The default CRF 22 becomes 27 for SVT-AV1 and
        // VP9, and -b:v 0 puts VP9 in pure constant quality.
        QStringList got;
        QStringList expected;
    } cases[] = {
        {"mp4 keeps its vector", vector("mp4", "libx264", "29.97", plain),
         h264_head + QStringList{"-an", "-r", "29.97", "/o/a.mp4"}},
        {"mkv converts to constant frames", vector("mkv", "libx264", "29.97", plain),
         h264_head + QStringList{"-an", "-fps_mode", "cfr", "-r", "29.97", "/o/a.mkv"}},
        {"flv too", vector("flv", "libx264", "50", plain),
         h264_head + QStringList{"-an", "-fps_mode", "cfr", "-r", "50", "/o/a.flv"}},
        {"no rate change, nothing added", vector("avi", "libx264", "Original", plain),
         h264_head + QStringList{"-an", "/o/a.avi"}},
        {"HEVC in avi gets a tag readers know", vector("avi", "libx265", "Original", plain),
         QStringList{"ffmpeg", "-y", "-i", "/v/a.mp4", "-map", "0:v:0?", "-c:v", "libx265", "-preset", "fast", "-crf",
                     "22", "-tag:v", "H265", "-an", "/o/a.avi"}},
        {"H.264 from 10 bits becomes 8-bit 4:2:0", vector("mp4", "libx264", "Original", {"yuv420p10le", 640, 360}),
         h264_head + QStringList{"-pix_fmt", "yuv420p", "-an", "/o/a.mp4"}},
        {"an odd size is made even", vector("mp4", "libx264", "Original", {"yuv420p", 641, 361}),
         h264_head + QStringList{"-an", "-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2", "/o/a.mp4"}},
        {"VAAPI gets its device and the upload", vector("mkv", "h264_vaapi", "Original", plain),
         QStringList{"ffmpeg", "-y", "-vaapi_device", "/dev/dri/renderD128", "-i", "/v/a.mp4", "-map", "0:v:0?", "-c:v",
                     "h264_vaapi", "-preset", "fast", "-crf", "22", "-an", "-vf", "format=nv12,hwupload", "/o/a.mkv"}},
        {"SVT-AV1 takes its own presets and CRF scale", vector("webm", "libsvtav1", "Original", plain),
         QStringList{"ffmpeg", "-y", "-i", "/v/a.mp4", "-map", "0:v:0?", "-c:v", "libsvtav1", "-preset", "8", "-crf",
                     "27", "-an", "/o/a.webm"}},
        {"VP9 in constant quality", vector("webm", "libvpx-vp9", "Original", plain),
         QStringList{"ffmpeg",     "-y",        "-i",   "/v/a.mp4",  "-map", "0:v:0?",   "-c:v",
                     "libvpx-vp9", "-deadline", "good", "-cpu-used", "3",    "-row-mt",  "1",
                     "-crf",       "27",        "-b:v", "0",         "-an",  "/o/a.webm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
    // HEVC keeps 10 bits only from a 10-bit source; 4:4:4 becomes 4:2:0.
    EXPECT_EQ(output_pixel_format("libx265", "yuv420p10le"), "");
    // The chroma is reduced and the depth stays: 4:4:4 at 10 bits becomes 4:2:0 at 10 bits. An
    // empty result means that no -pix_fmt is needed.
    EXPECT_EQ(output_pixel_format("libx265", "yuv444p10le"), "yuv420p10le");
    EXPECT_EQ(output_pixel_format("libx265", "yuv444p"), "yuv420p");
    // 4:2:2 is reduced as well, even though it is already 8-bit.
    EXPECT_EQ(output_pixel_format("libx264", "yuv422p"), "yuv420p");
    EXPECT_EQ(output_pixel_format("libx264", ""), "");  // unknown: left as it is
}
