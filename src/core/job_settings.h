#pragma once

#include "core/observable.h"
#include "core/option_tables.h"

#include <QJsonObject>

namespace korva {

// Every job option with its default. Nothing here is saved, so each launch
// starts from these values. A setting's declaration is the only place it is
// named: made with `list_`, it joins `all()` in declaration order, which the
// command line, profiles, plans and reports walk.
struct JobSettings {
    explicit JobSettings(const QString& os) : os_(os) {}
    JobSettings(const JobSettings&) = delete;
    JobSettings& operator=(const JobSettings&) = delete;

private:
    const QString os_;  // the encoder list depends on the system
    SettingList list_;  // before every setting: each one joins it as it is made

public:
    // Folders, encoder, audio, subtitles and the clip range.
    TextSetting source_folder{list_, "source_folder", ""};
    TextSetting dest_folder{list_, "dest_folder", ""};
    TextSetting hardware_target{list_, "hardware_target", "CPU", hardware_targets()};
    TextSetting output_format{list_, "output_format", "mp4", output_formats()};
    TextSetting encoder{list_, "encoder", "libx265", encoder_choices(os_)};
    TextSetting preset{list_, "preset", "fast", encoder_presets("libx264")};
    TextSetting resolution{list_, "resolution", "Original", resolution_choices()};
    TextSetting framerate{list_, "framerate", "Original", framerate_choices()};
    WholeSetting quality{list_, "quality", 22};
    WholeSetting delay{list_, "delay", 0, delay_choices()};
    TextSetting skip_folder_words{list_, "skip_folder_words", "converted"};
    TextSetting skip_file_words{list_, "skip_file_words", "sample,converted"};
    OnOffSetting delete_original{list_, "delete_original", false};
    OnOffSetting delete_input_file{list_, "delete_input_file", false};
    // Deleted inputs and folders go to the desktop's trash instead of being unlinked.
    OnOffSetting delete_to_trash{list_, "delete_to_trash", false};
    TextSetting audio_bitrate{list_, "audio_bitrate", "96k", audio_bitrate_options()};
    TextSetting audio_codec{list_, "audio_codec", "aac", audio_codec_choices()};
    TextSetting sample_rate{list_, "sample_rate", "48000", sample_rate_choices()};
    TextSetting audio_channels{list_, "audio_channels", "2", audio_channel_choices()};
    RealSetting audio_volume{list_, "audio_volume", 1.0, audio_volume_choices()};
    OnOffSetting normalize_audio{list_, "normalize_audio", false};
    OnOffSetting remove_audio{list_, "remove_audio", false};
    TextSetting subtitle_mode{list_, "subtitle_mode", "none", subtitle_modes()};
    OnOffSetting sanitize_subtitles{list_, "sanitize_subtitles", false};
    TextSetting manual_subtitle_file{list_, "manual_subtitle_file", ""};
    OnOffSetting clip_enabled{list_, "clip_enabled", false};
    TextSetting clip_source_file{list_, "clip_source_file", ""};
    RealSetting clip_start{list_, "clip_start", 0.0};
    RealSetting clip_end{list_, "clip_end", 0.0};
    // Output naming, presets, skip rules, suffix cleanup and upscaling.
    OnOffSetting append_folder{list_, "append_folder", true};
    TextSetting folder_suffix{list_, "folder_suffix", "_converted"};
    OnOffSetting append_filename{list_, "append_filename", false};
    TextSetting filename_suffix{list_, "filename_suffix", "_converted"};
    TextSetting video_preset{list_, "video_preset", "Custom", video_preset_names()};
    OnOffSetting skip_if_hevc{list_, "skip_if_hevc", false};
    OnOffSetting skip_if_low_bitrate{list_, "skip_if_low_bitrate", false};
    OnOffSetting skip_if_same_resolution{list_, "skip_if_same_resolution", false};
    OnOffSetting cleanup_rename_files{list_, "cleanup_rename_files", false};
    OnOffSetting cleanup_rename_folders{list_, "cleanup_rename_folders", false};
    TextSetting cleanup_file_suffix_input{list_, "cleanup_file_suffix_input", "_converted"};
    TextSetting cleanup_folder_suffix_input{list_, "cleanup_folder_suffix_input", "_converted"};
    TextSetting upscale_mode{list_, "upscale_mode", "none", upscale_modes()};
    OnOffSetting upscale_sharpen{list_, "upscale_sharpen", false};
    OnOffSetting upscale_enhanced_lanczos{list_, "upscale_enhanced_lanczos", false};
    OnOffSetting upscale_enhanced_denoise{list_, "upscale_enhanced_denoise", false};
    OnOffSetting upscale_enhanced_deblock{list_, "upscale_enhanced_deblock", false};
    OnOffSetting upscale_enhanced_deband{list_, "upscale_enhanced_deband", false};
    TextSetting upscale_ai_engine{list_, "upscale_ai_engine", "RealESRGAN"};
    TextSetting upscale_ai_profile{list_, "upscale_ai_profile", "balanced (B)", upscale_ai_profiles()};
    TextSetting upscale_ai_model{list_, "upscale_ai_model", "realesrgan-x4plus", upscale_ai_model_names()};
    // The queue's retries.
    WholeSetting max_retries{list_, "max_retries", 2};
    // How many files a run encodes at once (1: one after another).
    WholeSetting parallel_jobs{list_, "parallel_jobs", 1};
    // An AI-upscaled file takes the whole graphics card: it runs alone unless this is on.
    OnOffSetting ai_beside_others{list_, "ai_beside_others", false};
    // A watched folder's file is taken once it has not changed for this long.
    WholeSetting watch_settle_seconds{list_, "watch_settle_seconds", 30};
    // A watched folder is looked through whole this often, notifications or not.
    WholeSetting watch_rescan_seconds{list_, "watch_rescan_seconds", 300};

    // Every setting in declaration order.
    const std::vector<Setting*>& all() const { return list_.all(); }
    // The setting called `name`, or nullptr.
    Setting* find(const QString& name) const { return list_.find(name); }

    QStringList skip_folder_word_list() const { return split_word_list_of(skip_folder_words, true); }
    QStringList skip_file_word_list() const { return split_word_list_of(skip_file_words, true); }

private:
    static QStringList split_word_list_of(const TextSetting& s, bool lower);
};

// Makes the encoder's speed presets the choices of `preset`; a `preset` missing
// from them becomes the first entry, one that is listed stays.
void update_available_presets(JobSettings& settings, const QString& encoder);

// Every setting by name, and back; a name that is not a setting is passed over.
QJsonObject settings_snapshot(const JobSettings& settings);
void apply_snapshot(const QJsonObject& snapshot, JobSettings& settings);

}  // namespace korva
