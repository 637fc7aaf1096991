#pragma once

class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QWidget;

namespace korva {

class MainWindow;
struct JobSettings;

// The controls of the codec and option tabs (all but "Clip / Trim"), each bound
// two ways to its setting. Elements other parts address keep their own names.
struct OptionTabs {
    // Video
    QComboBox* video_preset_cb = nullptr;
    QLabel* warning_label_preset = nullptr;
    QComboBox* hardware_target_cb = nullptr;
    QComboBox* format_cb = nullptr;
    QComboBox* encoder_cb = nullptr;
    QComboBox* preset_cb = nullptr;
    QComboBox* resolution_cb = nullptr;
    QComboBox* framerate_cb = nullptr;
    QSlider* quality_slider = nullptr;
    QLabel* quality_label = nullptr;
    // Why the chosen format, encoder, audio and subtitles cannot make a file, when they cannot.
    QLabel* combination_warning = nullptr;

    // Upscaling
    QRadioButton* upscale_none_rb = nullptr;
    QRadioButton* upscale_basic_rb = nullptr;
    QRadioButton* upscale_enhanced_rb = nullptr;
    QRadioButton* upscale_ai_rb = nullptr;
    QCheckBox* upscale_lanczos_cb = nullptr;
    QCheckBox* upscale_denoise_cb = nullptr;
    QCheckBox* upscale_deblock_cb = nullptr;
    QCheckBox* upscale_deband_cb = nullptr;
    QCheckBox* upscale_sharpen_cb = nullptr;
    QCheckBox* ai_beside_others_cb = nullptr;
    QComboBox* upscale_ai_profile_cb = nullptr;
    QComboBox* upscale_ai_model_cb = nullptr;
    QPushButton* download_ai_engine_button = nullptr;

    // Audio
    QComboBox* audio_bitrate_cb = nullptr;
    QComboBox* audio_codec_cb = nullptr;
    QComboBox* sample_rate_cb = nullptr;
    QComboBox* audio_channels_cb = nullptr;
    QComboBox* audio_volume_cb = nullptr;
    QCheckBox* normalize_audio_cb = nullptr;
    QCheckBox* remove_audio_cb = nullptr;

    // Subtitles
    QCheckBox* sanitize_subtitles_cb = nullptr;
    QRadioButton* subtitle_none_rb = nullptr;
    QRadioButton* subtitle_remove_rb = nullptr;
    QRadioButton* subtitle_embed_rb = nullptr;
    QRadioButton* subtitle_burn_rb = nullptr;

    // Delay
    QComboBox* delay_cb = nullptr;

    // Append Options
    QCheckBox* append_folder_cb = nullptr;
    QLineEdit* folder_suffix_edit = nullptr;
    QCheckBox* append_filename_cb = nullptr;
    QLineEdit* filename_suffix_edit = nullptr;
    QLabel* warning_label_append = nullptr;

    // Skip Rules
    QLineEdit* skip_folder_words_edit = nullptr;
    QLineEdit* skip_file_words_edit = nullptr;
    QCheckBox* skip_if_hevc_cb = nullptr;
    QCheckBox* skip_if_low_bitrate_cb = nullptr;
    QCheckBox* skip_if_same_resolution_cb = nullptr;

    // Cleanup
    QLabel* warning_label_cleanup = nullptr;
    QCheckBox* delete_original_cb = nullptr;
    QCheckBox* delete_to_trash_cb = nullptr;
    QCheckBox* delete_input_file_cb = nullptr;
    QCheckBox* cleanup_rename_files_cb = nullptr;
    QLineEdit* cleanup_file_suffix_edit = nullptr;
    QCheckBox* cleanup_rename_folders_cb = nullptr;
    QLineEdit* cleanup_folder_suffix_edit = nullptr;
    QPushButton* run_cleanup_button = nullptr;  // connected by the suffix cleanup tool
};

// Fills the window's option pages (all but "Clip / Trim") and binds them.
void build_option_tabs(MainWindow& window, JobSettings& settings, OptionTabs& tabs);

// One builder per page; each lays out `page` and fills its part of `tabs`.
void build_video_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs);
void build_upscaling_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs);
void build_audio_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs);
void build_subtitles_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs);
void build_delay_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs);
void build_append_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs);
void build_skip_rules_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs);
void build_cleanup_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs);

// Choosing an entry in the Encoder box (not any write of `encoder`) narrows
// the Speed choices to that encoder's presets.
void on_encoder_change(JobSettings& settings);

}  // namespace korva
