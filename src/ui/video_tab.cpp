/*
 * Builds the video options page in two halves of equal stretch, the preset profile and the
 * encoding settings, and binds their combo boxes and slider to fields of one JobSettings. The
 * widget pointers go into OptionTabs, while the page's layouts own the widgets. Choosing an
 * encoder writes the setting through its binding and then refreshes the speed presets. The quality
 * label and the combination warning hold no state of their own: both are worked out again from
 * JobSettings when a setting they follow changes, so `settings` must outlive the page.
 */
#include "core/job_settings.h"
#include "core/setting_ranges.h"
#include "encode/format_rules.h"
#include "ui/bindings.h"
#include "ui/form_helpers.h"
#include "ui/option_tabs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace korva {

namespace {

// The CRF slider moves continuously; `quality` reads the whole part of its position.
constexpr int kQualityStepsPerUnit = 100;

// Returns a widget without a parent; it gets one when build_video_tab adds it to the page's
// layout. The trailing stretch takes up spare height, so the combo box and its note stay at the
// top.
QWidget* build_profile_half(JobSettings& settings, OptionTabs& tabs)
{
    auto* half = new QWidget;
    auto* layout = new QVBoxLayout(half);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Preset Profile")));
    tabs.video_preset_cb = make_combo(settings.video_preset, 20);
    layout->addWidget(tabs.video_preset_cb);
    tabs.warning_label_preset = make_info_label(QStringLiteral("warning_label_preset"),
                                                {QStringLiteral("CPU = Slower Speeds / Smaller File Sizes"),
                                                 QStringLiteral("GPU = Faster Speeds / Larger File Sizes")});
    tabs.warning_label_preset->setWordWrap(true);
    tabs.warning_label_preset->setFixedWidth(200);
    layout->addSpacing(6);
    layout->addWidget(tabs.warning_label_preset);
    layout->addStretch(1);
    return half;
}

// Shows `quality` as a whole number beside the slider, after every movement
// and every write from code.
void update_quality_label(QLabel* label, const JobSettings& settings)
{
    label->setText(QString::number(settings.quality.get()));
}

// Like the other half, this is returned without a parent. The lambdas made here keep a reference
// to `settings` and plain copies of widget pointers, never a reference to `tabs`.
QWidget* build_settings_half(JobSettings& settings, OptionTabs& tabs)
{
    auto* half = new QWidget;
    auto* form = new QFormLayout(half);
    form->setContentsMargins(0, 0, 0, 0);
    // Qt's default growth policy depends on the platform style; setting it here lets the combo
    // boxes fill the column on all of them.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    tabs.hardware_target_cb = make_combo(settings.hardware_target);
    tabs.format_cb = make_combo(settings.output_format);
    tabs.encoder_cb = make_combo(settings.encoder);
    tabs.preset_cb = make_combo(settings.preset);
    tabs.resolution_cb = make_combo(settings.resolution);
    tabs.framerate_cb = make_combo(settings.framerate);
    // Connected after the binding, which writes `encoder` first on the same signal.
    QObject::connect(tabs.encoder_cb, &QComboBox::textActivated, tabs.encoder_cb,
                     [&settings](const QString&) { on_encoder_change(settings); });

    form->addRow(QStringLiteral("Hardware Target"), tabs.hardware_target_cb);
    form->addRow(QStringLiteral("Format"), tabs.format_cb);
    form->addRow(QStringLiteral("Encoder"), tabs.encoder_cb);
    form->addRow(QStringLiteral("Speed"), tabs.preset_cb);
    form->addRow(QStringLiteral("Resolution"), tabs.resolution_cb);
    form->addRow(QStringLiteral("Framerate"), tabs.framerate_cb);

    tabs.quality_slider = new QSlider(Qt::Horizontal);
    tabs.quality_slider->setObjectName(QStringLiteral("quality_slider"));
    // Slider positions are quality values times 100, so a quality of 23 sits at 2300 and position
    // 2350 still reads as 23. The range must be scaled by the same factor that bind_slider
    // receives.
    tabs.quality_slider->setRange(kQualityRange.whole_min() * kQualityStepsPerUnit,
                                  kQualityRange.whole_max() * kQualityStepsPerUnit);
    // An arrow key moves one whole quality value (100 positions) and a page step moves two (200);
    // a smaller step could move the handle without changing the setting.
    tabs.quality_slider->setSingleStep(kQualityStepsPerUnit);
    tabs.quality_slider->setPageStep(2 * kQualityStepsPerUnit);
    bind_slider(tabs.quality_slider, settings.quality, kQualityStepsPerUnit);
    tabs.quality_label = new QLabel;
    tabs.quality_label->setObjectName(QStringLiteral("quality_label"));
    // Room for three characters keeps the slider from changing width when the number goes from one
    // digit to two.
    tabs.quality_label->setMinimumWidth(chars_width(tabs.quality_label, 3));
    QLabel* label = tabs.quality_label;
    follow_setting(label, settings.quality, [label, &settings] { update_quality_label(label, settings); });

    auto* quality_row = new QHBoxLayout;
    quality_row->addWidget(tabs.quality_slider, 1);
    quality_row->addWidget(tabs.quality_label);
    form->addRow(QStringLiteral("CRF Quality"), quality_row);

    // A choice that cannot make a playable file is named here as soon as it is
    // made; Start refuses it with the same words.
    tabs.combination_warning = new QLabel;
    tabs.combination_warning->setObjectName(QStringLiteral("combination_warning"));
    tabs.combination_warning->setWordWrap(true);
    tabs.combination_warning->setStyleSheet(QStringLiteral("color: #d9534f;"));
    QLabel* warning = tabs.combination_warning;
    // Captured by value as a callback, so each setting followed below holds its own copy of it. An
    // empty problem text means the combination is fine and hides the label, which then takes up no
    // row text.
    const auto show_problem = [warning, &settings] {
        const QString problem = combination_problem(settings);
        warning->setText(problem.isEmpty() ? QString() : QStringLiteral("⚠️ ") + problem + QLatin1Char('.'));
        warning->setVisible(!problem.isEmpty());
    };
    // The list reaches beyond this page to audio and subtitle settings, because the check looks at
    // the job as a whole. A setting that combination_problem starts to read must be added here, or
    // the warning goes stale when it changes.
    for (Setting* s :
         std::initializer_list<Setting*>{&settings.output_format, &settings.encoder, &settings.audio_codec,
                                         &settings.sample_rate, &settings.audio_channels, &settings.audio_volume,
                                         &settings.normalize_audio, &settings.remove_audio, &settings.subtitle_mode})
        follow_setting(warning, *s, show_problem);
    form->addRow(warning);
    return half;
}

}  // namespace

// Runs from textActivated, which Qt sends only for a choice by the user, even when the same entry
// is picked again. Code that writes `encoder` directly has to call this itself if the speed
// presets should follow.
void on_encoder_change(JobSettings& settings)
{
    update_available_presets(settings, settings.encoder.get());
}

void build_video_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs)
{
    // Set before build_profile_half makes the combo box for this setting, so the box starts out on
    // "Custom" and whatever profile was stored before is dropped.
    settings.video_preset.set(QStringLiteral("Custom"));
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(20);
    layout->addWidget(build_profile_half(settings, tabs), 1);
    layout->addWidget(build_settings_half(settings, tabs), 1);
}

}  // namespace korva
