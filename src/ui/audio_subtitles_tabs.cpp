/*
 * Builds the contents of the Audio and Subtitles option pages. Each function lays out one page,
 * creates its controls from the matching settings and stores their pointers in OptionTabs, so
 * other code can reach them later. The pages own the widgets through their layouts; the settings
 * are taken by reference and hold the values.
 */
#include "core/job_settings.h"
#include "ui/bindings.h"
#include "ui/form_helpers.h"
#include "ui/option_tabs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace korva {

// Expects a page without a layout, since QFormLayout installs itself on the widget it is given.
void build_audio_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs)
{
    auto* form = new QFormLayout(page);
    form->setContentsMargins(10, 10, 10, 10);
    // Lets the combo boxes widen with the page on every platform, whose default policies differ.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    tabs.audio_bitrate_cb = make_combo(settings.audio_bitrate);
    tabs.audio_codec_cb = make_combo(settings.audio_codec);
    tabs.sample_rate_cb = make_combo(settings.sample_rate);
    tabs.audio_channels_cb = make_combo(settings.audio_channels);
    tabs.audio_volume_cb = make_combo(settings.audio_volume, 5);
    form->addRow(QStringLiteral("Bitrate"), tabs.audio_bitrate_cb);
    form->addRow(QStringLiteral("Codec"), tabs.audio_codec_cb);
    form->addRow(QStringLiteral("Sample Rate"), tabs.sample_rate_cb);
    form->addRow(QStringLiteral("Channels"), tabs.audio_channels_cb);
    form->addRow(QStringLiteral("Volume (1.0 = 100%  1.5 = 150%  2.0 = 200%)"), tabs.audio_volume_cb);

    tabs.normalize_audio_cb = make_check_box(QStringLiteral("Normalize Volume"), settings.normalize_audio);
    tabs.remove_audio_cb = make_check_box(QStringLiteral("Remove Audio"), settings.remove_audio);
    // The empty label puts the check boxes in the field column, in line with the combo boxes
    // above.
    form->addRow(QString(), tabs.normalize_audio_cb);
    form->addRow(QString(), tabs.remove_audio_cb);
}

// Sanitizing is a switch of its own and combines with any of the four choices below it, which
// exclude each other through one setting, subtitle_mode.
void build_subtitles_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);

    tabs.sanitize_subtitles_cb =
        make_check_box(QStringLiteral("Sanitize subtitle filenames"), settings.sanitize_subtitles);
    layout->addWidget(tabs.sanitize_subtitles_cb);
    layout->addSpacing(8);
    // The label has no parent yet; adding it to the page's layout makes the page its owner. The
    // radio buttons below get theirs the same way.
    layout->addWidget(new QLabel(QStringLiteral("Additional Subtitle Handling (choose one):")));

    tabs.subtitle_none_rb = new QRadioButton(QStringLiteral("None"));
    tabs.subtitle_remove_rb = new QRadioButton(QStringLiteral("Remove all embedded subtitles from video"));
    tabs.subtitle_embed_rb =
        new QRadioButton(QStringLiteral("Embed .srt(s) from source folder (Will replace existing .srt's)"));
    tabs.subtitle_burn_rb = new QRadioButton(
        QStringLiteral("Burn external .srt file from source folder (Will use first .srt found in folder)"));
    // The four choices line up under the caption, set in from the edge.
    auto* choices = new QVBoxLayout;
    choices->setContentsMargins(20, 0, 0, 0);
    for (QRadioButton* b :
         {tabs.subtitle_none_rb, tabs.subtitle_remove_rb, tabs.subtitle_embed_rb, tabs.subtitle_burn_rb})
        choices->addWidget(b);
    layout->addLayout(choices);
    // Takes up the spare height, so the controls stay together at the top of a tall page.
    layout->addStretch(1);

    // The strings are the values subtitle_mode holds, not display texts: "embed" in the setting
    // checks the third button, and choosing the fourth writes "burn". Changing one here needs the
    // same change wherever the mode is read. The page owns the group.
    bind_radio_group(page,
                     {{tabs.subtitle_none_rb, QStringLiteral("none")},
                      {tabs.subtitle_remove_rb, QStringLiteral("remove")},
                      {tabs.subtitle_embed_rb, QStringLiteral("embed")},
                      {tabs.subtitle_burn_rb, QStringLiteral("burn")}},
                     settings.subtitle_mode);
}

}  // namespace korva
