/*
 * Copies the current settings into a map whose keys are the ones _format_details_text looks up.
 */
#include "queue/plan_snapshot.h"

#include "core/job_settings.h"

namespace korva {

// A key renamed here alone would show as "?" or a default in the details. Some keys differ from
// the setting members they come from: "crf" holds `quality`, "channels" holds `audio_channels` and
// "volume" holds `audio_volume`. The upscale keys are also used there to find a setting by name,
// so they have to match the settings' own names.
QVariantMap _snapshot_plan(const JobSettings& s)
{
    return {
        {"output_format", s.output_format.get()},
        {"encoder", s.encoder.get()},
        {"preset", s.preset.get()},
        {"resolution", s.resolution.get()},
        {"framerate", s.framerate.get()},
        {"crf", s.quality.get()},
        {"audio_codec", s.audio_codec.get()},
        {"audio_bitrate", s.audio_bitrate.get()},
        {"sample_rate", s.sample_rate.get()},
        {"channels", s.audio_channels.get()},
        {"remove_audio", s.remove_audio.get()},
        {"normalize_audio", s.normalize_audio.get()},
        {"volume", s.audio_volume.get()},
        {"subtitle_mode", s.subtitle_mode.get()},
        {"upscale_mode", s.upscale_mode.get()},
        {"upscale_sharpen", s.upscale_sharpen.get()},
        {"upscale_enhanced_lanczos", s.upscale_enhanced_lanczos.get()},
        {"upscale_enhanced_denoise", s.upscale_enhanced_denoise.get()},
        {"upscale_enhanced_deblock", s.upscale_enhanced_deblock.get()},
        {"upscale_enhanced_deband", s.upscale_enhanced_deband.get()},
        {"upscale_ai_engine", s.upscale_ai_engine.get()},
        {"upscale_ai_profile", s.upscale_ai_profile.get()},
        {"upscale_ai_model", s.upscale_ai_model.get()},
    };
}

}  // namespace korva
