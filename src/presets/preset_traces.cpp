/*
 * Observers on the settings write other settings, so one change by hand can run through several of
 * them. A new hardware target writes the profile name, whose observer then writes the five
 * controlled settings. Two guards keep these writes from being taken for hand changes: the
 * suppress flag in the shared run state, and taking the removable observers off while a profile is
 * applied.
 */
#include "presets/preset_traces.h"

#include "core/app_context.h"
#include "presets/preset_profiles.h"

namespace korva {

PresetTraces::PresetTraces(AppContext& ctx) : ctx_(ctx) {}

PresetTraces::~PresetTraces()
{
    // The settings outlive this object; leave no observer pointing at it.
    remove_removable_traces();
    if (video_preset_trace_id_)
        ctx_.settings.video_preset.remove_observer(video_preset_trace_id_);
}

// A second call would overwrite the stored handles, and the first set of observers could no longer
// be removed.
void PresetTraces::setup_traces()
{
    video_preset_trace_id_ = ctx_.settings.video_preset.add_observer([this] { apply_video_preset(); });
    add_removable_traces();
}

void PresetTraces::add_removable_traces()
{
    JobSettings& s = ctx_.settings;
    hardware_target_trace_id = s.hardware_target.add_observer([this] { update_encoder_from_hardware_target(); });
    auto mark = [this] { mark_custom_preset(); };
    output_format_trace_id = s.output_format.add_observer(mark);
    encoder_trace_id = s.encoder.add_observer(mark);
    resolution_trace_id = s.resolution.add_observer(mark);
    framerate_trace_id = s.framerate.add_observer(mark);
    preset_trace_id = s.preset.add_observer(mark);
}

void PresetTraces::remove_removable_traces()
{
    JobSettings& s = ctx_.settings;
    const std::pair<Setting*, Setting::Handle*> traces[] = {
        {&s.hardware_target, &hardware_target_trace_id}, {&s.encoder, &encoder_trace_id},
        {&s.resolution, &resolution_trace_id},           {&s.framerate, &framerate_trace_id},
        {&s.output_format, &output_format_trace_id},     {&s.preset, &preset_trace_id},
    };
    // A zero handle means "not registered". Resetting it lets this run again, as the destructor
    // does, without removing an observer twice.
    for (const auto& [setting, handle] : traces) {
        if (*handle)
            setting->remove_observer(*handle);
        *handle = 0;
    }
}

void PresetTraces::apply_video_preset()
{
    JobSettings& s = ctx_.settings;
    const std::optional<PresetProfile> profile = preset_profile(s.video_preset.get(), ctx_.os_name);
    // "Custom" names no profile, so when mark_custom_preset writes it the settings stay as the
    // user left them.
    if (!profile)
        return;

    ctx_.run.suppress_custom_detection = true;
    // With the observers off, the profile's own writes neither turn it into
    // "Custom" nor let the hardware target replace it by its 1080p profile.
    remove_removable_traces();
    s.hardware_target.set(profile->hardware_target);
    s.encoder.set(profile->encoder);
    s.resolution.set(profile->resolution);
    s.framerate.set(profile->framerate);
    s.output_format.set(profile->output_format);
    // Done before the observers return, so a change to `preset` made in here does not mark the
    // profile as custom.
    update_available_presets(s, profile->encoder);
    add_removable_traces();
    ctx_.run.suppress_custom_detection = false;
}

void PresetTraces::update_encoder_from_hardware_target()
{
    const QString profile = profile_for_hardware_target(ctx_.settings.hardware_target.get());
    if (profile.isEmpty())
        return;
    ctx_.run.suppress_custom_detection = true;
    // This write runs apply_video_preset before it returns: "Intel GPU" becomes "Intel QSV 1080p",
    // which sets the encoder, size and the rest. That call also replaces the observer handles and
    // clears the flag itself.
    ctx_.settings.video_preset.set(profile);
    ctx_.run.suppress_custom_detection = false;
}

void PresetTraces::mark_custom_preset()
{
    if (ctx_.run.suppress_custom_detection)
        return;
    if (ctx_.settings.video_preset.get() != QLatin1String("Custom"))
        ctx_.settings.video_preset.set(QStringLiteral("Custom"));
}

}  // namespace korva
