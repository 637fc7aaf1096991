/*
 * Builds the Upscaling tab: the mode buttons on top, the FFmpeg filter boxes and the AI group side
 * by side below. build_upscaling_tab lays out the page and calls the two group builders, which
 * leave their widgets in `tabs` for other code to reach. It ties the four mode buttons to one
 * setting at the very end, because the AI button exists only after its group is built.
 */
#include "core/job_settings.h"
#include "ui/bindings.h"
#include "ui/form_helpers.h"
#include "ui/option_tabs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace korva {

namespace {

// The group is made without a parent; it gets one, and with it an owner, when the caller adds it
// to the page's grid. Until then the caller holds it.
QGroupBox* build_filters_group(JobSettings& settings, OptionTabs& tabs)
{
    auto* group = new QGroupBox(QStringLiteral("Enhanced FFmpeg filters"));
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(4);
    tabs.upscale_lanczos_cb =
        make_check_box(QStringLiteral("Use Lanczos scaler (sharper upscale)"), settings.upscale_enhanced_lanczos);
    tabs.upscale_denoise_cb =
        make_check_box(QStringLiteral("Denoise low-quality sources"), settings.upscale_enhanced_denoise);
    tabs.upscale_deblock_cb =
        make_check_box(QStringLiteral("Deblock (reduce blocky compression)"), settings.upscale_enhanced_deblock);
    tabs.upscale_deband_cb =
        make_check_box(QStringLiteral("Deband (smooth banding in gradients)"), settings.upscale_enhanced_deband);
    tabs.upscale_sharpen_cb =
        make_check_box(QStringLiteral("Apply mild sharpen after upscaling"), settings.upscale_sharpen);
    // The order here is the order on screen. A new box has to be added to this list as well, or it
    // never gets a place in the group.
    for (QCheckBox* box : {tabs.upscale_lanczos_cb, tabs.upscale_denoise_cb, tabs.upscale_deblock_cb,
                           tabs.upscale_deband_cb, tabs.upscale_sharpen_cb})
        layout->addWidget(box);
    return group;
}

// Like the filters group, it is returned without a parent for the caller to place. It also writes
// starting values into `settings`, so building the tab replaces the AI profile and model held
// there before.
QGroupBox* build_ai_group(JobSettings& settings, OptionTabs& tabs)
{
    auto* group = new QGroupBox(QStringLiteral("AI Upscaling (experimental)"));
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(4);
    // Not yet tied to the upscale mode; build_upscaling_tab does that together with the three
    // other buttons.
    tabs.upscale_ai_rb = new QRadioButton(QStringLiteral("Use external AI engine (RealESRGAN-style)"));
    layout->addWidget(tabs.upscale_ai_rb);

    // The window build puts these two starting values in place; the model starts
    // as the engine's own name, which none of the display names matches.
    settings.upscale_ai_profile.set(QStringLiteral("balanced (B)"));
    // Set before the combo boxes are made from these settings, so they are built with the starting
    // values already in place.
    settings.upscale_ai_model.set(QStringLiteral("realesrgan-x4plus"));
    auto* form = new QFormLayout;
    // Keeps the two combo boxes at their own width instead of stretching them across the group.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tabs.upscale_ai_profile_cb = make_combo(settings.upscale_ai_profile, 18);
    tabs.upscale_ai_model_cb = make_combo(settings.upscale_ai_model, 24);
    form->addRow(QStringLiteral("AI Profile:"), tabs.upscale_ai_profile_cb);
    form->addRow(QStringLiteral("AI Model:"), tabs.upscale_ai_model_cb);
    layout->addLayout(form);
    // It takes the whole graphics card: alone, unless the user lets it share.
    tabs.ai_beside_others_cb =
        make_check_box(QStringLiteral("Let AI upscaling run beside other encodes"), settings.ai_beside_others);
    tabs.ai_beside_others_cb->setToolTip(
        QStringLiteral("With several simultaneous encodes, an AI-upscaled file otherwise runs alone"));
    layout->addWidget(tabs.ai_beside_others_cb);

    auto* note = new QLabel(QStringLiteral("You must download the AI engine once per machine."));
    // Without wrapping, the sentence on one line would set the least width of the group, and so of
    // the tab's second column.
    note->setWordWrap(true);
    layout->addWidget(note);
    tabs.download_ai_engine_button = new QPushButton(QStringLiteral("Download / Update AI Engine…"));
    tabs.download_ai_engine_button->setObjectName(QStringLiteral("download_ai_engine_button"));
    // Aligned left, the button keeps its natural width; with no alignment the layout would stretch
    // it across the group.
    layout->addWidget(tabs.download_ai_engine_button, 0, Qt::AlignLeft);
    return group;
}

}  // namespace

// Expects a page that has no layout yet, since the grid installs itself as the page's layout. The
// page then owns every widget added to the grid, and the pointers in `tabs` are valid only as long
// as those widgets live.
void build_upscaling_tab(QWidget* page, JobSettings& settings, OptionTabs& tabs)
{
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setVerticalSpacing(4);

    auto* caption = new QLabel(QStringLiteral("Upscaling Mode"));
    // font() gives a copy, so the changes count only once setFont hands it back.
    QFont bold = caption->font();
    bold.setPointSize(10);
    bold.setBold(true);
    caption->setFont(bold);
    grid->addWidget(caption, 0, 0, 1, 2);

    tabs.upscale_none_rb = new QRadioButton(QStringLiteral("Disabled (use plain Video tab resolution settings)"));
    tabs.upscale_basic_rb =
        new QRadioButton(QStringLiteral("FFmpeg scaling only (always scale to Video tab Resolution)"));
    tabs.upscale_enhanced_rb = new QRadioButton(QStringLiteral("User-selected FFmpeg upscaling (enhanced filters)"));
    // The caption and these three buttons span both columns, so their long texts don't widen the
    // first column against the second.
    grid->addWidget(tabs.upscale_none_rb, 1, 0, 1, 2);
    grid->addWidget(tabs.upscale_basic_rb, 2, 0, 1, 2);
    grid->addWidget(tabs.upscale_enhanced_rb, 3, 0, 1, 2);

    // Below the mode buttons: the filters, and the AI group in the second
    // column, 10 pixels from the first. Side by side the tab keeps the
    // height of the other tabs.
    grid->addWidget(build_filters_group(settings, tabs), 4, 0, Qt::AlignTop);
    // Has to run before the buttons are bound below, as it fills in tabs.upscale_ai_rb. Qt makes
    // radio buttons exclusive by themselves only among those with the same parent, and this one
    // sits in the AI box, so without the shared group it could be checked along with another mode.
    grid->addWidget(build_ai_group(settings, tabs), 4, 1, Qt::AlignTop);
    grid->setHorizontalSpacing(10);
    // Equal stretch shares spare width evenly between the two groups.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The empty row below the groups takes the spare height, which keeps the content at the top of
    // a tall window.
    grid->setRowStretch(5, 1);

    // One group although the AI button lives in another box.
    bind_radio_group(page,
                     {{tabs.upscale_none_rb, QStringLiteral("none")},
                      {tabs.upscale_basic_rb, QStringLiteral("ffmpeg_basic")},
                      {tabs.upscale_enhanced_rb, QStringLiteral("ffmpeg_enhanced")},
                      {tabs.upscale_ai_rb, QStringLiteral("ai")}},
                     settings.upscale_mode);
}

}  // namespace korva
