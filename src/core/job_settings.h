#pragma once

#include "core/observable.h"

#include <vector>

namespace korva {

// Every job option with its default. Members are declared in creation order;
// nothing here is saved, so each launch starts from these values.
struct JobSettings {
    explicit JobSettings(const QString& os);
    JobSettings(const JobSettings&) = delete;
    JobSettings& operator=(const JobSettings&) = delete;

    // Folders, encoder, audio, subtitles and the clip range.
    TextSetting source_folder{"source_folder", ""};
    TextSetting dest_folder{"dest_folder", ""};
    TextSetting hardware_target;
    TextSetting output_format;
    TextSetting encoder;
    TextSetting preset;
    TextSetting resolution;
    TextSetting framerate;
    WholeSetting quality{"quality", 22};
    WholeSetting delay;
    TextSetting skip_folder_words{"skip_folder_words", "converted"};
    TextSetting skip_file_words{"skip_file_words", "sample,converted"};
    OnOffSetting delete_original{"delete_original", false};
    OnOffSetting delete_input_file{"delete_input_file", false};
    // Deleted inputs and folders go to the desktop's trash instead of being unlinked.
    OnOffSetting delete_to_trash{"delete_to_trash", false};
    TextSetting audio_bitrate;
    TextSetting audio_codec;
    TextSetting sample_rate;
    TextSetting audio_channels;
    RealSetting audio_volume;
    OnOffSetting normalize_audio{"normalize_audio", false};
    OnOffSetting remove_audio{"remove_audio", false};
    TextSetting subtitle_mode;
    OnOffSetting sanitize_subtitles{"sanitize_subtitles", false};
    TextSetting manual_subtitle_file{"manual_subtitle_file", ""};
    OnOffSetting clip_enabled{"clip_enabled", false};
    TextSetting clip_source_file{"clip_source_file", ""};
    RealSetting clip_start{"clip_start", 0.0};
    RealSetting clip_end{"clip_end", 0.0};
    // Output naming, presets, skip rules, suffix cleanup and upscaling.
    OnOffSetting append_folder{"append_folder", true};
    TextSetting folder_suffix{"folder_suffix", "_converted"};
    OnOffSetting append_filename{"append_filename", false};
    TextSetting filename_suffix{"filename_suffix", "_converted"};
    TextSetting video_preset;
    OnOffSetting skip_if_hevc{"skip_if_hevc", false};
    OnOffSetting skip_if_low_bitrate{"skip_if_low_bitrate", false};
    OnOffSetting skip_if_same_resolution{"skip_if_same_resolution", false};
    OnOffSetting cleanup_rename_files{"cleanup_rename_files", false};
    OnOffSetting cleanup_rename_folders{"cleanup_rename_folders", false};
    TextSetting cleanup_file_suffix_input{"cleanup_file_suffix_input", "_converted"};
    TextSetting cleanup_folder_suffix_input{"cleanup_folder_suffix_input", "_converted"};
    TextSetting upscale_mode;
    OnOffSetting upscale_sharpen{"upscale_sharpen", false};
    OnOffSetting upscale_enhanced_lanczos{"upscale_enhanced_lanczos", false};
    OnOffSetting upscale_enhanced_denoise{"upscale_enhanced_denoise", false};
    OnOffSetting upscale_enhanced_deblock{"upscale_enhanced_deblock", false};
    OnOffSetting upscale_enhanced_deband{"upscale_enhanced_deband", false};
    TextSetting upscale_ai_engine{"upscale_ai_engine", "RealESRGAN"};
    TextSetting upscale_ai_profile;
    TextSetting upscale_ai_model;
    // The queue's retries.
    WholeSetting max_retries;

    // Every setting in creation order.
    const std::vector<Setting*>& all() const { return all_; }
    // The setting called `name`, or nullptr.
    Setting* find(const QString& name) const;

    QStringList skip_folder_word_list() const { return split_word_list_of(skip_folder_words, true); }
    QStringList skip_file_word_list() const { return split_word_list_of(skip_file_words, true); }

private:
    static QStringList split_word_list_of(const TextSetting& s, bool lower);
    std::vector<Setting*> all_;
};

// Makes the encoder's speed presets the choices of `preset`; a `preset` missing
// from them becomes the first entry, one that is listed stays.
void update_available_presets(JobSettings& settings, const QString& encoder);

}  // namespace korva
