/*
 * Gives the options that offer a list of choices their defaults, and makes the options reachable
 * as one list and by name. The remaining options take their defaults where they are declared.
 * After an encoder change, update_available_presets has to be called with the new encoder to swap
 * the speed choices and keep the selected one valid.
 */
#include "core/job_settings.h"

#include "core/option_tables.h"

namespace korva {

// Only the encoder choices depend on `os`; the other lists are the same on each system.
JobSettings::JobSettings(const QString& os)
    : hardware_target("hardware_target", "CPU", hardware_targets()),
      output_format("output_format", "mp4", output_formats()), encoder("encoder", "libx265", encoder_choices(os)),
      // Until the encoder is first changed, Speed lists the x264/x265 presets.
      preset("preset", "fast", encoder_presets("libx264")), resolution("resolution", "Original", resolution_choices()),
      framerate("framerate", "Original", framerate_choices()), delay("delay", 0, delay_choices()),
      audio_bitrate("audio_bitrate", "96k", audio_bitrate_options()),
      audio_codec("audio_codec", "aac", audio_codec_choices()),
      sample_rate("sample_rate", "48000", sample_rate_choices()),
      audio_channels("audio_channels", "2", audio_channel_choices()),
      audio_volume("audio_volume", 1.0, audio_volume_choices()),
      subtitle_mode("subtitle_mode", "none", subtitle_modes()),
      video_preset("video_preset", "Custom", video_preset_names()),
      upscale_mode("upscale_mode", "none", upscale_modes()),
      upscale_ai_profile("upscale_ai_profile", "balanced (B)", upscale_ai_profiles()),
      upscale_ai_model("upscale_ai_model", "realesrgan-x4plus", upscale_ai_model_names()), max_retries("max_retries", 2)
{
    // These pointers refer to this object's own members, which is why copying is disabled: a
    // copied list would still point into the source object. The order follows the declarations. A
    // new option must be added here by hand, or neither all() nor find() will reach it.
    all_ = {&source_folder,
            &dest_folder,
            &hardware_target,
            &output_format,
            &encoder,
            &preset,
            &resolution,
            &framerate,
            &quality,
            &delay,
            &skip_folder_words,
            &skip_file_words,
            &delete_original,
            &delete_input_file,
            &delete_to_trash,
            &audio_bitrate,
            &audio_codec,
            &sample_rate,
            &audio_channels,
            &audio_volume,
            &normalize_audio,
            &remove_audio,
            &subtitle_mode,
            &sanitize_subtitles,
            &manual_subtitle_file,
            &clip_enabled,
            &clip_source_file,
            &clip_start,
            &clip_end,
            &append_folder,
            &folder_suffix,
            &append_filename,
            &filename_suffix,
            &video_preset,
            &skip_if_hevc,
            &skip_if_low_bitrate,
            &skip_if_same_resolution,
            &cleanup_rename_files,
            &cleanup_rename_folders,
            &cleanup_file_suffix_input,
            &cleanup_folder_suffix_input,
            &upscale_mode,
            &upscale_sharpen,
            &upscale_enhanced_lanczos,
            &upscale_enhanced_denoise,
            &upscale_enhanced_deblock,
            &upscale_enhanced_deband,
            &upscale_ai_engine,
            &upscale_ai_profile,
            &upscale_ai_model,
            &max_retries};
}

// Compares names exactly, in list order. The method is const, yet the pointer it returns is not,
// so a caller holding a const JobSettings can still change the setting through it.
Setting* JobSettings::find(const QString& name) const
{
    for (Setting* s : all_)
        if (s->name() == name)
            return s;
    return nullptr;
}

// Splits the current text on each call and caches nothing, so the skip lists follow an edit at
// once.
QStringList JobSettings::split_word_list_of(const TextSetting& s, bool lower)
{
    return split_word_list(s.get(), lower);
}

void update_available_presets(JobSettings& settings, const QString& encoder)
{
    // The choices are replaced before the value is checked, so a fallback value is already among
    // them when it is set. With "fast" selected, a list that contains "fast" leaves it alone, and
    // a list without it selects its first entry. The list must not be empty for that fallback,
    // because first() needs at least one element.
    const QStringList presets = encoder_presets(encoder);
    settings.preset.set_choices(presets);
    if (!presets.contains(settings.preset.get()))
        settings.preset.set(presets.first());
}

}  // namespace korva
