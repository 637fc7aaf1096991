/*
 * Compares the text that _format_details_text builds from one queue item and the settings passed
 * with it. The items are filled by hand: src_info takes the place of a probe and plan_info is left
 * empty or taken from _snapshot_plan, so no media tool has to run. The calls are independent, so a
 * test can change one field of the item and format again to see which lines follow the change.
 * Lines about the plan come from the item, while the rules are judged against the settings at the
 * time of the call.
 */
#include "core/job_settings.h"
#include "queue/details_text.h"
#include "queue/plan_snapshot.h"
#include "queue/queue_item.h"

#include <gtest/gtest.h>

using namespace korva;

// An item that has not run has neither plan_info nor src_info, so codec, encoder and bit rates
// appear as question marks. The upscaling block has a real value even so, because it falls back to
// the settings object.
TEST(DetailsText, PrefilledItemShowsQuestionMarksAndCurrentUpscaling)
{
    JobSettings s("Linux");
    QueueItem item;
    item.src_path = "/v/a.mp4";
    // The whole text is compared as one string, so labels, padding, blank lines and section order
    // all count. Neither the source path nor an output line is expected: output_path is unset
    // here, and the next test shows the line that setting it adds. The last line ends without a
    // newline.
    EXPECT_EQ(_format_details_text(item, s), "Status:\n"
                                             "  status     = pending\n"
                                             "  attempts   = 0\n"
                                             "  last_error = (none)\n"
                                             "\n"
                                             "Input:\n"
                                             "  codec      = ?\n"
                                             "  resolution = ?\n"
                                             "  bitrate    = ? kbps\n"
                                             "  container  = ?\n"
                                             "\n"
                                             "Output:\n"
                                             "  format     = ?\n"
                                             "  encoder    = ?\n"
                                             "  preset     = ?\n"
                                             "  CRF        = ?\n"
                                             "  resolution = Original\n"
                                             "  framerate  = Original\n"
                                             "\n"
                                             "Audio:\n"
                                             "  codec      = ?\n"
                                             "  bitrate    = ?\n"
                                             "  sample rate= ? Hz\n"
                                             "  channels   = ?\n"
                                             "\n"
                                             "Subtitles:\n"
                                             "  mode       = none\n"
                                             "\n"
                                             "Upscaling:\n"
                                             "  mode       = Disabled [none]\n"
                                             "  (disabled)\n"
                                             "\n"
                                             "Rules:\n"
                                             "  skip_if_hevc            = OFF\n"
                                             "  skip_if_low_bitrate     = OFF\n"
                                             "  skip_if_same_resolution = OFF\n"
                                             "  uses_upscaling          = False  (mode=none)\n"
                                             "  combined_would_skip     = False\n"
                                             "  actually_skipped        = False");
}

TEST(DetailsText, AiPlanShowsModelScaleAndPrefilter)
{
    JobSettings s("Linux");
    s.upscale_mode.set("ai");
    s.upscale_ai_model.set("AnimeVideo v3 (3×)");
    s.upscale_ai_profile.set("max quality (C)");
    s.audio_volume.set(0.5);
    s.normalize_audio.set(true);
    QueueItem item;
    item.status = Outcome::Done;
    item.attempts = 1;
    item.output_path = "/out/a.mp4";
    // The snapshot has to follow the setters above, since the plan is built from the values s
    // holds at this call.
    item.plan_info = _snapshot_plan(s);
    item.src_info = {{"codec", "h264"}, {"res", "640x360"}, {"bitrate_k", 800}, {"format", "mov"}};
    const QString text = _format_details_text(item, s);
    EXPECT_TRUE(text.contains("  output     = /out/a.mp4\n"));
    EXPECT_TRUE(text.contains("  normalize  = loudnorm\n  volume     = 0.5\n"));
    // The display name is resolved to a model file name, shown in brackets. The scale line writes
    // a plain "3x", while the display name carries a multiplication sign.
    EXPECT_TRUE(text.contains("Upscaling:\n  mode       = AI upscaling [ai]\n  engine     = RealESRGAN\n"
                              "  scale      = 3x\n  profile    = max quality (C)\n"
                              "  model      = AnimeVideo v3 (3×) (realesr-animevideov3-x3)\n"
                              "  prefilter  = hqdn3d + deblock\n"));
    // A model name instead of a display name is shown as itself.
    item.plan_info["upscale_ai_model"] = "realesrgan-x4plus-anime";
    // Just the item's plan was changed; s still names AnimeVideo v3. The match therefore also
    // shows that a value in the plan wins over the current setting.
    EXPECT_TRUE(
        _format_details_text(item, s).contains("  model      = realesrgan-x4plus-anime (realesrgan-x4plus-anime)"));
}

TEST(DetailsText, RulesJudgeTheSourceWithTheBoxesAsTheyAreNow)
{
    JobSettings s("Linux");
    s.skip_if_low_bitrate.set(true);
    QueueItem item;
    item.src_info = {{"codec", "h264"}, {"res", "640x360"}, {"bitrate_k", 1499}, {"format", "mov"}};
    // 1499 lies just under the limit for this 640x360 source and 1500 just on it, so the pair pins
    // the comparison as "less than": 1499 matches, 1500 does not.
    EXPECT_TRUE(
        _format_details_text(item, s).contains("  skip_if_low_bitrate     = ON (matched)  [src ≈ 1499 kbps]\n"));
    // One matching rule is enough for the combined verdict; the other skip rules were not switched
    // on.
    EXPECT_TRUE(_format_details_text(item, s).contains("  combined_would_skip     = True\n"));
    item.src_info["bitrate_k"] = 1500;
    EXPECT_TRUE(
        _format_details_text(item, s).contains("  skip_if_low_bitrate     = ON (not matched)  [src ≈ 1500 kbps]\n"));
    // No overall bit rate counts as low, as the run judges it; a failed probe matches nothing.
    item.src_info["bitrate_k"] = "?";
    // Without a number there is nothing to quote, so the "[src ≈ ...]" part is gone and the line
    // ends after the verdict.
    EXPECT_TRUE(_format_details_text(item, s).contains("  skip_if_low_bitrate     = ON (matched)\n"));
    // The bit rate is the same "?" as in the case before, yet the verdict turns round. What
    // differs is that codec, resolution and format are unknown too, which marks a probe that
    // failed.
    item.src_info = {{"codec", "?"}, {"res", "?x?"}, {"bitrate_k", "?"}, {"format", "?"}};
    EXPECT_TRUE(_format_details_text(item, s).contains("  skip_if_low_bitrate     = ON (not matched)\n"));
    EXPECT_TRUE(_format_details_text(item, s).contains("  combined_would_skip     = False\n"));
    // The length counts the raw text: a, newline and b make 3. In the preview the newline becomes
    // a backslash and an n, which keeps the log entry on one line.
    EXPECT_EQ(details_debug_line("Linux", 7, "a\nb"), "[QueuePopup] OS=Linux base_id=7 len=3 preview='a\\nb'");
}

TEST(DetailsText, AFailedItemShowsTheToolsOwnReason)
{
    JobSettings s("Linux");
    QueueItem item;
    item.status = Outcome::Failed;
    item.attempts = 3;
    item.last_error = "Encode failed";
    item.failure_cause = "Error closing file out.mp4: No space left on device";
    // The cause must come directly below last_error, as both lines are matched as one piece.
    EXPECT_TRUE(
        _format_details_text(item, s).contains("  last_error = Encode failed\n"
                                               "  cause      = Error closing file out.mp4: No space left on device\n"));
    item.failure_cause.reset();
    // With no cause the whole line is dropped, unlike last_error, which shows "(none)". The search
    // covers the complete text, so the word may not turn up in any other section either.
    EXPECT_FALSE(_format_details_text(item, s).contains("cause"));
}
