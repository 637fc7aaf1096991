/*
 * Checks the table of preset profiles, then the observers that keep the profile box and the
 * settings it controls in step. The table cases call preset_profile and
 * profile_for_hardware_target directly. The observer cases change one setting through Traced and
 * read the others back: a profile writes its settings, a hardware target picks a profile, and a
 * hand change of a controlled setting turns the profile to Custom. Those reactions set further
 * settings themselves, so the cases also check that applying a profile does not count as a hand
 * change. setup_traces has to run before the first change.
 */
#include "core/app_context.h"
#include "core/option_tables.h"
#include "presets/preset_profiles.h"
#include "presets/preset_traces.h"

#include <gtest/gtest.h>

using namespace korva;

TEST(PresetProfileTable, EveryProfileWritesItsFamilyAndSizeOnEverySystem)
{
    // The prefix begins the profile's name and the target is what it writes to hardware_target.
    // They differ for Intel: "Intel QSV 720p" writes "Intel GPU".
    struct Family {
        QString prefix, target, encoder_windows, encoder_elsewhere;
    };
    const Family families[] = {
        {"CPU", "CPU", "libx265", "libx265"},
        {"Nvidia GPU", "Nvidia GPU", "hevc_nvenc", "hevc_nvenc"},
        {"AMD GPU", "AMD GPU", "hevc_amf", "hevc_vaapi"},
        {"Intel QSV", "Intel GPU", "hevc_qsv", "hevc_qsv"},
    };
    const std::pair<QString, QString> sizes[] = {
        {"480p", "640x480"}, {"720p", "1280x720"}, {"1080p", "1920x1080"}, {"1440p", "2560x1440"},
        {"4K", "3840x2160"}, {"5K", "5120x2880"},  {"8K", "7680x4320"},
    };
    for (const QString os : {"Windows", "Linux", "Darwin", "FreeBSD"}) {
        // Four families times seven sizes give the 28 expected below, so a row lost from either
        // array is noticed.
        int count = 0;
        for (const Family& f : families) {
            for (const auto& [suffix, resolution] : sizes) {
                const QString name = f.prefix + " " + suffix;
                SCOPED_TRACE((os + ": " + name).toStdString());
                const auto profile = preset_profile(name, os);
                ASSERT_TRUE(profile.has_value());
                EXPECT_EQ(profile->hardware_target, f.target);
                // Only the AMD row depends on the system: hevc_amf on Windows, hevc_vaapi on the
                // other three.
                EXPECT_EQ(profile->encoder, os == "Windows" ? f.encoder_windows : f.encoder_elsewhere);
                EXPECT_EQ(profile->resolution, resolution);
                EXPECT_EQ(profile->framerate, "30");
                EXPECT_EQ(profile->output_format, "mp4");
                // Every profile is one the Preset Profile box offers.
                EXPECT_TRUE(video_preset_names().contains(name));
                ++count;
            }
        }
        EXPECT_EQ(count, 28);
    }
    // Names must match exactly. These miss by a missing or unlisted size, by letter case, by a
    // doubled space, or by using the hardware target where the profile prefix belongs.
    for (const QString name : {"Custom", "", "CPU", "CPU 2K", "cpu 4K", "Intel GPU 1080p", "CPU  4K"})
        EXPECT_FALSE(preset_profile(name, "Linux").has_value()) << name.toStdString();
}

TEST(PresetProfileTable, HardwareTargetsMapToTheirFamilys1080pProfile)
{
    EXPECT_EQ(profile_for_hardware_target("CPU"), "CPU 1080p");
    EXPECT_EQ(profile_for_hardware_target("Nvidia GPU"), "Nvidia GPU 1080p");
    EXPECT_EQ(profile_for_hardware_target("AMD GPU"), "AMD GPU 1080p");
    EXPECT_EQ(profile_for_hardware_target("Intel GPU"), "Intel QSV 1080p");
    // "Intel QSV" is a profile prefix and not a target, so it gets the same empty answer as an
    // empty string.
    EXPECT_EQ(profile_for_hardware_target("Intel QSV"), "");
    EXPECT_EQ(profile_for_hardware_target(""), "");
}

namespace {

// A context with the preset observers registered, as after start-up.
struct Traced {
    // ctx is declared before traces because traces is built on it; being destroyed in reverse
    // order, the observers go while the settings still exist.
    explicit Traced(const QString& os = "Linux") : ctx(os), traces(ctx) { traces.setup_traces(); }
    JobSettings& s() { return ctx.settings; }
    // The order here is the one the hand-change case below uses to find a setting by index; change
    // both together.
    QStringList five() const
    {
        const JobSettings& s = ctx.settings;
        return {s.hardware_target.get(), s.encoder.get(), s.resolution.get(), s.framerate.get(), s.output_format.get()};
    }
    AppContext ctx;
    PresetTraces traces;
};

}  // namespace

TEST(PresetTraces, ChoosingAProfileWritesItsSettingsAndStaysChosen)
{
    Traced t;
    t.s().video_preset.set("CPU 4K");
    EXPECT_EQ(t.s().video_preset.get(), "CPU 4K");
    EXPECT_EQ(t.five(), (QStringList{"CPU", "libx265", "3840x2160", "30", "mp4"}));
    // Were the flag left set after a profile is applied, later hand changes could go unnoticed.
    EXPECT_FALSE(t.ctx.run.suppress_custom_detection);

    // AMD on Linux: the encoder's speeds replace the list and "fast" is not among them.
    t.s().video_preset.set("AMD GPU 720p");
    EXPECT_EQ(t.s().video_preset.get(), "AMD GPU 720p");
    EXPECT_EQ(t.five(), (QStringList{"AMD GPU", "hevc_vaapi", "1280x720", "30", "mp4"}));
    EXPECT_EQ(t.s().preset.choices(), (QStringList{"speed", "balanced", "quality"}));
    // "fast" was dropped with the old list, and the first of the new choices took its place. That
    // change must not turn the profile to Custom either.
    EXPECT_EQ(t.s().preset.get(), "speed");
}

TEST(PresetTraces, AmdProfileUsesAmfOnWindows)
{
    Traced t("Windows");
    // Set before the profile is chosen, since preset is a controlled setting and changing it
    // afterwards would give Custom.
    t.s().preset.set("quality");
    t.s().video_preset.set("AMD GPU 720p");
    EXPECT_EQ(t.s().encoder.get(), "hevc_amf");
    EXPECT_EQ(t.s().preset.get(), "quality");  // listed for that encoder, so kept
    EXPECT_EQ(t.s().video_preset.get(), "AMD GPU 720p");
}

TEST(PresetTraces, ChoosingAHardwareTargetAppliesIts1080pProfile)
{
    Traced t;
    t.s().hardware_target.set("Intel GPU");
    EXPECT_EQ(t.s().video_preset.get(), "Intel QSV 1080p");
    EXPECT_EQ(t.five(), (QStringList{"Intel GPU", "hevc_qsv", "1920x1080", "30", "mp4"}));
    EXPECT_EQ(t.s().preset.get(), "fast");

    // The target already shown, chosen again, overwrites hand-made changes.
    t.s().resolution.set("1280x720");
    t.s().output_format.set("mkv");
    EXPECT_EQ(t.s().video_preset.get(), "Custom");
    // hardware_target still holds "Intel GPU" here, so setting an equal value has to reach the
    // observers too; otherwise the profile would stay Custom.
    t.s().hardware_target.set("Intel GPU");
    EXPECT_EQ(t.s().video_preset.get(), "Intel QSV 1080p");
    EXPECT_EQ(t.five(), (QStringList{"Intel GPU", "hevc_qsv", "1920x1080", "30", "mp4"}));

    // A value outside the four targets changes nothing else.
    t.s().hardware_target.set("Quantum GPU");
    // hardware_target is a controlled setting as well, yet an unknown value does not turn the
    // profile to Custom.
    EXPECT_EQ(t.s().video_preset.get(), "Intel QSV 1080p");
    EXPECT_EQ(t.s().encoder.get(), "hevc_qsv");
}

TEST(PresetTraces, AHandChangeOfAControlledSettingTurnsTheProfileToCustom)
{
    struct Case {
        const char* setting;
        const char* value;
    } cases[] = {{"resolution", "1280x720"},
                 {"preset", "slow"},
                 {"encoder", "libx264"},
                 {"framerate", "24"},
                 {"output_format", "mkv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // A new context for each case, because a profile already turned to Custom would hide a
        // setting that is not observed.
        Traced t;
        t.s().video_preset.set("Nvidia GPU 1440p");
        const QStringList profile_values = t.five();
        t.s().find(c.setting)->set_from_text(c.value);
        EXPECT_EQ(t.s().video_preset.get(), "Custom");
        // Nothing but the changed setting moves.
        QStringList expected = profile_values;
        const int index =
            QStringList{"hardware_target", "encoder", "resolution", "framerate", "output_format"}.indexOf(c.setting);
        // "preset" is not among the five, so its index is -1: the list stays as the profile wrote
        // it and is not indexed.
        if (index >= 0)
            expected[index] = c.value;
        EXPECT_EQ(t.five(), expected);
    }
}

TEST(PresetTraces, CustomAndUnrelatedSettingsChangeNothing)
{
    Traced t;
    t.s().video_preset.set("CPU 720p");
    // None of these three belongs to a profile, so changing them leaves it chosen.
    t.s().quality.set(30);
    t.s().audio_codec.set("opus");
    t.s().upscale_mode.set("ai");
    EXPECT_EQ(t.s().video_preset.get(), "CPU 720p");

    t.s().video_preset.set("Custom");
    // Custom has no values of its own, so those of "CPU 720p" stay.
    EXPECT_EQ(t.five(), (QStringList{"CPU", "libx265", "1280x720", "30", "mp4"}));
    // Still observed after several profiles: a hand change is noticed.
    t.s().video_preset.set("Intel QSV 8K");
    t.s().video_preset.set("CPU 5K");
    t.s().framerate.set("60");
    EXPECT_EQ(t.s().video_preset.get(), "Custom");
}

TEST(PresetTraces, HandlesAreReplacedWhenAProfileIsApplied)
{
    Traced t;
    // Both arrays list the handles in the same order, since they are compared index by index. A
    // new number shows that the observer was registered again while the profile was applied, so a
    // copy of a handle kept from before is stale.
    const Setting::Handle before[] = {t.traces.hardware_target_trace_id, t.traces.encoder_trace_id,
                                      t.traces.resolution_trace_id,      t.traces.framerate_trace_id,
                                      t.traces.output_format_trace_id,   t.traces.preset_trace_id};
    t.s().video_preset.set("CPU 480p");
    const Setting::Handle after[] = {t.traces.hardware_target_trace_id, t.traces.encoder_trace_id,
                                     t.traces.resolution_trace_id,      t.traces.framerate_trace_id,
                                     t.traces.output_format_trace_id,   t.traces.preset_trace_id};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NE(before[i], 0u);
        EXPECT_NE(after[i], before[i]);
    }
}

TEST(PresetTraces, LeaveNoObserverBehindWhenDestroyed)
{
    AppContext ctx("Linux");
    {
        PresetTraces traces(ctx);
        traces.setup_traces();
        // Applying a profile replaces the handles first, so the destructor has to remove the
        // current ones and not those from setup_traces.
        ctx.settings.video_preset.set("CPU 1080p");
    }
    // An observer left behind would show: "CPU 4K" would overwrite this resolution with 3840x2160,
    // and the AMD target would move the profile to "AMD GPU 1080p".
    ctx.settings.resolution.set("854x480");
    ctx.settings.video_preset.set("CPU 4K");
    ctx.settings.hardware_target.set("AMD GPU");
    EXPECT_EQ(ctx.settings.video_preset.get(), "CPU 4K");
    EXPECT_EQ(ctx.settings.resolution.get(), "854x480");
}
