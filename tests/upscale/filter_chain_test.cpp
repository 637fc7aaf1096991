/*
 * Pins the exact filter text that build_upscale_filters returns for combinations of upscale mode,
 * switches and target resolution, one table row each.
 */
#include "core/job_settings.h"
#include "upscale/filter_chain.h"

#include <gtest/gtest.h>

using namespace korva;

TEST(UpscaleFilters, FollowModeSwitchesAndTarget)
{
    // The text is compared whole, so the order counts: scaling first, then denoise, deblock,
    // deband and sharpening. Lanczos adds no filter of its own but a flag on the scale filter.
    const QString all_enhanced = "scale=3840x2160:flags=lanczos,hqdn3d=1.5:1.5:6:6,"
                                 "deblock=alpha=1.0:beta=1.0:block=20,deband,unsharp=5:5:1.0:5:5:0.0";
    struct Case {
        const char* mode;
        const char* resolution;
        bool sharpen, all_enhanced_switches;
        QString chain;
    } cases[] = {
        {"ffmpeg_basic", "1920x1080", false, false, "scale=1920x1080"},
        {"ffmpeg_basic", "1280x720", true, false, "scale=1280x720,unsharp=5:5:1.0:5:5:0.0"},
        {"ffmpeg_basic", "1280x720", false, true, "scale=1280x720"},  // enhanced switches ignored
        {"ffmpeg_enhanced", "3840x2160", true, true, all_enhanced},
        {"ffmpeg_enhanced", "854x480", false, false, "scale=854x480"},
        {"ffmpeg_enhanced", "Original", true, true, ""},
        {"ffmpeg_basic", "Original", true, false, ""},
        {"ai", "3840x2160", true, true, ""},
        {"none", "1280x720", true, true, "scale=1280x720"},  // plain Video tab resolution
        {"none", "Original", false, false, ""},
    };
    for (const Case& c : cases) {
        // Settings are made anew for each row, so no switch carries over.
        JobSettings s("Linux");
        s.upscale_mode.set(c.mode);
        s.upscale_sharpen.set(c.sharpen);
        // One flag sets all four enhanced switches. Sharpening is set apart because it also works
        // in basic mode, where these four change nothing.
        for (OnOffSetting* sw : {&s.upscale_enhanced_lanczos, &s.upscale_enhanced_denoise, &s.upscale_enhanced_deblock,
                                 &s.upscale_enhanced_deband})
            sw->set(c.all_enhanced_switches);
        EXPECT_EQ(build_upscale_filters(s, c.resolution), c.chain) << c.mode << " " << c.resolution;
    }
}
