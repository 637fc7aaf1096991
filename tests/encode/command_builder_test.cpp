/*
 * Pins the argument lists that the encode command builders give for chosen settings, without
 * starting ffmpeg. The tests fill a JobSettings, hand it to a builder and compare the returned
 * QStringList element by element, so order and number format count as much as content. Tables
 * cover the trimming and audio pieces by themselves; the later tests check where such pieces land
 * among inputs, maps, video options, filters and output path. A full command also takes a
 * VideoChoice, read from the same settings once the test has finished changing them.
 */
#include "core/job_settings.h"
#include "encode/command_builder.h"

#include <gtest/gtest.h>

using namespace korva;

TEST(ClipArgs, TrimTheInputAndCorrectTheSettings)
{
    // The last two fields are the clip times expected in the settings after the call, because
    // _get_clip_args writes corrected values back. With start 20 and end 10 the end is raised to
    // 20 and no -to is given. With start -3 and end 8 the start becomes 0, so -ss is left out and
    // -to 8.000 stays.
    struct Case {
        bool enabled;
        double start, end;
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
        // This call has to come before the two reads below, since it is what stores the corrected
        // times.
        EXPECT_EQ(_get_clip_args(s), c.args) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(s.clip_start.get(), c.start_after);
        EXPECT_DOUBLE_EQ(s.clip_end.get(), c.end_after);
    }
}

TEST(AudioBlock, FollowsTheAudioSettings)
{
    // The arguments expected from untouched audio settings. Rows that filter append a single -af,
    // with loudnorm ahead of volume: ffmpeg uses the last -af given for a stream, and a volume
    // change made before loudnorm would be levelled out again.
    const QStringList base{"-c:a", "aac", "-b:a", "96k", "-ar", "48000", "-ac", "2"};
    struct Case {
        bool remove, normalize;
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
        // Removal outranks the other audio settings: the last row also asks for loudnorm and
        // volume 1.5, yet expects -an alone.
        s.remove_audio.set(c.remove);
        s.normalize_audio.set(c.normalize);
        // Volume 1.0 adds no filter. Other values print without padding but keep one decimal, so
        // 0.25 gives volume=0.25 and 2.0 gives volume=2.0.
        s.audio_volume.set(c.volume);
        EXPECT_EQ(audio_block(s), c.expected) << c.volume;
    }
    JobSettings copy("Linux");
    copy.audio_codec.set("copy");
    // Compares the codec pair alone; the bit rate, sample rate and channel arguments that follow
    // are left to the table in the next test.
    EXPECT_EQ(audio_block(copy).mid(0, 2), (QStringList{"-c:a", "copy"}));
}

// Opus is asked of libopus at a sample rate and bit rate it takes; every other
// codec keeps its choice as it is.
TEST(AudioBlock, OpusGoesToLibopusAtARateAndBitRateItTakes)
{
    // 44100 and 96000 turn into 48000 because Opus does not take them, while 16000 is a rate it
    // knows and stays. libopus allows at most 256 kbit/s per channel, so 320k on one channel is
    // cut to 256k but fits on two. The aac row keeps 320k on one channel, which shows that the
    // limit belongs to Opus.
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
        // The trace names the failing row by its four inputs. The first part has to be a
        // std::string, as two char pointers cannot be added.
        SCOPED_TRACE(std::string(c.codec) + " " + c.bitrate + " " + c.rate + " " + c.channels);
        JobSettings s("Linux");
        s.audio_codec.set(c.codec);
        s.audio_bitrate.set(c.bitrate);
        s.sample_rate.set(c.rate);
        s.audio_channels.set(c.channels);
        EXPECT_EQ(audio_block(s), c.expected);
    }
    JobSettings none("Linux");
    none.audio_codec.set("opus");
    none.remove_audio.set(true);
    // The change to libopus must not bring codec arguments back once the audio is removed.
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
    // -ss and -to stand before -i, which makes them options of the input, so ffmpeg seeks in the
    // source. The question mark in 0:v:0? and 0:a? lets a source without that stream pass instead
    // of failing. Paths with spaces stay one element and carry no quotes.
    EXPECT_EQ(build_single_file_vector("/bin/ffmpeg", s, video, "/v/a b.mkv", "scale=1280x720", "/out/a b.mp4"),
              (QStringList{"/bin/ffmpeg", "-y",    "-ss",    "12.500",      "-to",  "30.000", "-i",
                           "/v/a b.mkv",  "-map",  "0:v:0?", "-map",        "0:a?", "-c:v",   "libx265",
                           "-preset",     "fast",  "-crf",   "22",          "-c:a", "aac",    "-b:a",
                           "96k",         "-ar",   "48000",  "-ac",         "2",    "-vf",    "scale=1280x720",
                           "-r",          "29.97", "-sn",    "/out/a b.mp4"}));

    JobSettings plain("Linux");
    plain.remove_audio.set(true);
    plain.normalize_audio.set(true);
    // Removed audio takes away the 0:a? map as well as the codec options, and the request to
    // normalise leaves no -af behind. The empty filter text must give no -vf at all, since an -vf
    // without a value would swallow the next argument.
    EXPECT_EQ(build_single_file_vector("ffmpeg", plain, VideoChoice::read(plain), "/v/-dash.mp4", "", "/o.mp4"),
              (QStringList{"ffmpeg", "-y", "-i", "/v/-dash.mp4", "-map", "0:v:0?", "-c:v", "libx265", "-preset", "fast",
                           "-crf", "22", "-an", "/o.mp4"}));
}

TEST(BatchVector, ScalesAndCarriesSubtitleArguments)
{
    JobSettings s("Linux");
    s.resolution.set("1280x720");
    s.upscale_mode.set("ffmpeg_enhanced");  // the folder run scales plainly whatever the mode
    SubtitleArgs subs;
    // The three parts go to three places: inputs behind the video's own -i, stream_args behind the
    // video and audio maps, burn_filter into the -vf value after the scale. ffmpeg counts inputs
    // from 0, so -map 1:0 is right only while the subtitle file is the second input. -sub_charenc
    // applies to the -i that follows it.
    subs.inputs = {"-sub_charenc", "UTF-8", "-i", "/v/a.srt"};
    subs.stream_args = {"-map", "1:0", "-c:s", "mov_text"};
    subs.burn_filter = "subtitles='/v/a.srt'";
    const QStringList v = build_batch_vector("ffmpeg", s, VideoChoice::read(s), "/v/a.mp4", subs, "/o/a.mp4");
    EXPECT_EQ(v, (QStringList{"ffmpeg",       "-y",      "-i",      "/v/a.mp4",
                              "-sub_charenc", "UTF-8",   "-i",      "/v/a.srt",
                              "-map",         "0:v:0?",  "-map",    "0:a?",
                              "-map",         "1:0",     "-c:s",    "mov_text",
                              "-c:v",         "libx265", "-preset", "fast",
                              "-crf",         "22",      "-c:a",    "aac",
                              "-b:a",         "96k",     "-ar",     "48000",
                              "-ac",          "2",       "-vf",     "scale=1280x720,subtitles='/v/a.srt'",
                              "/o/a.mp4"}));
    // ffmpeg would let a second -vf replace the first, so scaling and burning have to share one
    // value, joined by a comma.
    EXPECT_EQ(v.count("-vf"), 1);

    JobSettings original("Linux");
    SubtitleArgs burn;
    burn.burn_filter = "subtitles='/v/a.srt'";
    const QStringList only_burn =
        build_batch_vector("ffmpeg", original, VideoChoice::read(original), "/v/a.mp4", burn, "/o.mp4");
    // Without scaling the burn filter stands alone, with no comma before it.
    EXPECT_EQ(only_burn.at(only_burn.indexOf("-vf") + 1), "subtitles='/v/a.srt'");
    EXPECT_FALSE(
        build_batch_vector("ffmpeg", original, VideoChoice::read(original), "/v/a.mp4", {}, "/o.mp4").contains("-vf"));
    // The log line joins the arguments with plain spaces and no quoting, so a path with a space
    // reads as two words. It is text to read, not a command to paste into a shell.
    EXPECT_EQ(running_command_line({"ffmpeg", "-i", "/v/a b.mp4"}), "Running FFmpeg command: ffmpeg -i /v/a b.mp4");
}
