/*
 * Checks the ffmpeg argument lists built for three stages of AI upscaling: taking the frames out,
 * taking the audio out and encoding the upscaled frames. No program is run. The lists are compared
 * element by element, so the order of the options counts as much as their values. Settings first
 * pass through clip_range or VideoChoice::read, and the builders work from the result.
 */
#include "core/job_settings.h"
#include "encode/ai_commands.h"

#include <gtest/gtest.h>

using namespace korva;

TEST(AiCommands, FrameAndAudioExtractionTrimAndEscapeThePattern)
{
    JobSettings s("Linux");
    s.clip_enabled.set(true);
    // The expected lists below hold no option for this start of -2, while the end of 3.25 is
    // written with three decimals, as 3.250.
    s.clip_start.set(-2);
    s.clip_end.set(3.25);
    const ClipRange clip = clip_range(s);
    EXPECT_EQ(ai_extract_frames_vector("ffmpeg", clip, "/v/a.mp4", "unsharp=5:5:0.7,deband", "/w/100%/frames"),
              (QStringList{"ffmpeg", "-y", "-to", "3.250", "-i", "/v/a.mp4", "-vf", "unsharp=5:5:0.7,deband",
                           "/w/100%%/frames/frame_%08d.png"}));
    // A default ClipRange and an empty filter must leave out -to and -vf altogether instead of
    // passing them with empty values.
    EXPECT_EQ(ai_extract_frames_vector("ffmpeg", {}, "/v/a.mp4", "", "/w/frames"),
              (QStringList{"ffmpeg", "-y", "-i", "/v/a.mp4", "/w/frames/frame_%08d.png"}));
    // The percent sign stays single here, because this output is a plain file name. The frame path
    // above is an image-sequence pattern, so its 100% becomes 100%%.
    EXPECT_EQ(ai_extract_audio_vector("ffmpeg", clip, "/v/a.mp4", "/w/100%/audio.mka"),
              (QStringList{"ffmpeg", "-y", "-to", "3.250", "-i", "/v/a.mp4", "-vn", "-c:a", "copy",
                           "/w/100%/audio.mka"}));
    EXPECT_DOUBLE_EQ(s.clip_start.get(), -2);  // read, never written
}

TEST(AiCommands, FinalEncodeFollowsAudioResolutionFramerateAndSubtitles)
{
    const QStringList audio{"-c:a", "aac", "-b:a", "96k", "-ar", "48000", "-ac", "2"};
    // A 4:2:2 source becomes 4:2:0, and HEVC in mp4 carries the tag players look for.
    const QStringList video{"-c:v", "libx265",  "-preset", "fast",   "-crf",
                            "22",   "-pix_fmt", "yuv420p", "-tag:v", "hvc1"};
    // The doubled percent comes from the folder /w/50%/frames_up passed in below; the %08d of the
    // pattern itself must stay as it is.
    const QStringList head{"ffmpeg", "-y", "-framerate", "25/1", "-i", "/w/50%%/frames_up/frame_%08d.png"};
    struct Case {
        const char* name;
        bool with_audio;
        const char* resolution;
        const char* framerate;
        const char* subtitle_mode;
        QStringList expected;
    } cases[] = {
        {"everything as the source", true, "Original", "Original", "none",
         head + QStringList{"-i", "/w/audio.mka", "-map", "0:v:0", "-map", "1:a:0"} + video + audio +
             QStringList{"/o/a.korva-partial.mp4"}},
        {"no audio", false, "Original", "Original", "none",
         head + QStringList{"-map", "0:v:0"} + video + QStringList{"-an", "/o/a.korva-partial.mp4"}},
        {"scaled", true, "1920x1080", "Original", "none",
         head + QStringList{"-i", "/w/audio.mka", "-map", "0:v:0", "-map", "1:a:0"} + video +
             QStringList{"-vf", "scale=1920x1080"} + audio + QStringList{"/o/a.korva-partial.mp4"}},
        {"new frame rate, subtitles removed", true, "Original", "29.97", "remove",
         head + QStringList{"-i", "/w/audio.mka", "-map", "0:v:0", "-map", "1:a:0"} + video + audio +
             QStringList{"-r", "29.97", "-sn", "/o/a.korva-partial.mp4"}},
        {"all of them, no audio", false, "1280x720", "24", "remove",
         head + QStringList{"-map", "0:v:0"} + video +
             QStringList{"-vf", "scale=1280x720", "-an", "-r", "24", "-sn", "/o/a.korva-partial.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobSettings s("Linux");
        s.remove_audio.set(!c.with_audio);
        s.resolution.set(c.resolution);
        s.framerate.set(c.framerate);
        s.subtitle_mode.set(c.subtitle_mode);
        // The empty audio path goes together with remove_audio, so the cases without audio expect
        // -an and no second input.
        const AiFinalInputs inputs{"25/1", "yuv422p", "/w/50%/frames_up", c.with_audio ? "/w/audio.mka" : ""};
        EXPECT_EQ(ai_final_encode_vector("ffmpeg", s, VideoChoice::read(s), inputs, "/o/a.korva-partial.mp4"),
                  c.expected);
    }
}
