#pragma once

#include "core/observable.h"

namespace korva {

class AppContext;

// Keeps the Preset Profile and the five settings it controls consistent:
// choosing a profile writes them, choosing a hardware target applies its
// family's 1080p profile, and a hand change of one of them turns the profile
// back to "Custom". Window thread only: each observer runs inside the write
// that called it.
class PresetTraces {
public:
    explicit PresetTraces(AppContext& ctx);
    ~PresetTraces();
    PresetTraces(const PresetTraces&) = delete;
    PresetTraces& operator=(const PresetTraces&) = delete;

    // Registers every observer; call once, after the window is built.
    void setup_traces();

    // Observer of `video_preset`: applies the profile it names.
    void apply_video_preset();
    // Observer of `hardware_target`: applies that family's 1080p profile.
    void update_encoder_from_hardware_target();
    // Observer of the five profile-controlled settings and `preset`.
    void mark_custom_preset();

    // Handles of the removable observers; replaced whenever they are registered again.
    Setting::Handle hardware_target_trace_id = 0;
    Setting::Handle encoder_trace_id = 0;
    Setting::Handle resolution_trace_id = 0;
    Setting::Handle framerate_trace_id = 0;
    Setting::Handle output_format_trace_id = 0;
    Setting::Handle preset_trace_id = 0;

private:
    void add_removable_traces();
    void remove_removable_traces();

    AppContext& ctx_;
    Setting::Handle video_preset_trace_id_ = 0;
};

}  // namespace korva
