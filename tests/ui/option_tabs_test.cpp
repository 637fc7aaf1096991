/*
 * Checks that the widgets on the option pages and the settings behind them stay in step in both
 * directions: a test works a widget and reads the setting, then writes the setting and reads the
 * widget. The first test uses the whole application; the others build the pages alone through
 * Pages. A choice made in a box and a write from code are not the same thing here: choosing an
 * encoder narrows the Speed list, while setting the encoder directly does not. Some reactions need
 * a turn of the event loop, so those tests settle before they read.
 */
#include "app/my_app.h"
#include "core/app_context.h"
#include "core/option_tables.h"
#include "encode/format_rules.h"
#include "presets/preset_traces.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/option_tabs.h"
#include "ui_helpers.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

using namespace korva;
using korva::test::choose;
using korva::test::entries;
using korva::test::settle;
using korva::test::shown_text;

namespace {

// The option pages of one context, built outside a main window, with the
// preset observers registered as after start-up.
struct Pages {
    // The system name decides which encoders the context offers, so a test can build the pages of
    // any system on any machine.
    explicit Pages(const QString& os = "Linux") : ctx(os), traces(ctx)
    {
        // Each builder below fills one bare page. The tab widget takes ownership of the pages, and
        // the titles are just their numbers.
        for (int i = 0; i < 8; ++i)
            pages.addTab(new QWidget, QString::number(i));
        JobSettings& s = ctx.settings;
        build_video_tab(pages.widget(0), s, tabs);
        build_upscaling_tab(pages.widget(1), s, tabs);
        build_audio_tab(pages.widget(2), s, tabs);
        build_subtitles_tab(pages.widget(3), s, tabs);
        build_delay_tab(pages.widget(4), s, tabs);
        build_append_tab(pages.widget(5), s, tabs);
        build_skip_rules_tab(pages.widget(6), s, tabs);
        build_cleanup_tab(pages.widget(7), s, tabs);
        // The observers are registered after the builders have run, so starting values written
        // while the pages are built do not reach them.
        traces.setup_traces();
        pages.resize(700, 450);
        pages.show();
    }
    JobSettings& s() { return ctx.settings; }
    // The index follows the order of the builders above, so 2 is the audio page. The page is laid
    // out once it is shown, hence the settle before a caller measures widths.
    void show_page(int i)
    {
        pages.setCurrentIndex(i);
        settle(1);
    }

    // Declaration order matters: traces takes ctx in its constructor, and in destruction the pages
    // go before the settings their widgets are bound to.
    AppContext ctx;
    PresetTraces traces;
    QTabWidget pages;
    OptionTabs tabs;
};

// The caption a form shows beside `field` (or beside the row layout holding it).
QString caption_of(QWidget* field)
{
    // Searches all forms in the field's window, so the caller need not know which page the field
    // is on.
    for (QFormLayout* form : field->window()->findChildren<QFormLayout*>()) {
        for (int r = 0; r < form->rowCount(); ++r) {
            QLayoutItem* item = form->itemAt(r, QFormLayout::FieldRole);
            // A row that spans both columns has no item in the field role and is passed over.
            if (!item)
                continue;
            // The field is either the row's own widget or sits directly in the row's layout, as a
            // slider with a label beside it does; indexOf gives -1 for a widget that is not in the
            // layout.
            const bool holds = item->widget() == field || (item->layout() && item->layout()->indexOf(field) >= 0);
            if (!holds)
                continue;
            // The label has to be asked for with the same kind of object the row was added with, a
            // widget or a layout.
            QWidget* label = item->widget() ? form->labelForField(item->widget()) : form->labelForField(item->layout());
            auto* caption = qobject_cast<QLabel*>(label);
            // A row without a label gives an empty string, the same result as a field that is in
            // no form.
            return caption ? caption->text() : QString();
        }
    }
    return {};
}

}  // namespace

TEST(OptionTabsInWindow, StartUpBuildsTheTabsWithTheirStartingValues)
{
    MainWindow window;
    MyApp app(&window, test::bin_dir());
    window.show();
    settle();
    const OptionTabs& t = app.option_tabs();
    const JobSettings& s = app.context().settings;

    EXPECT_EQ(window.codec_tabs->currentWidget(), window.video_page);
    EXPECT_EQ(window.option_tabs->currentWidget(), window.delay_page);

    // Values the window build puts in place.
    EXPECT_EQ(s.video_preset.get(), "Custom");
    EXPECT_EQ(shown_text(t.video_preset_cb), "Custom");
    EXPECT_EQ(shown_text(t.upscale_ai_profile_cb), "balanced (B)");
    EXPECT_EQ(s.upscale_ai_model.get(), "realesrgan-x4plus");
    // The setting holds a value that is not among the box's entries. The box shows it all the
    // same, with no entry selected and without adding it to the list.
    EXPECT_EQ(shown_text(t.upscale_ai_model_cb), "realesrgan-x4plus");
    EXPECT_EQ(t.upscale_ai_model_cb->currentIndex(), -1);  // not one of its display names
    EXPECT_EQ(entries(t.upscale_ai_model_cb), upscale_ai_model_names());
    EXPECT_EQ(t.quality_label->text(), "22");
    EXPECT_TRUE(t.upscale_none_rb->isChecked());
    EXPECT_TRUE(t.subtitle_none_rb->isChecked());

    EXPECT_EQ(t.warning_label_preset->text(),
              "CPU = Slower Speeds / Smaller File Sizes\nGPU = Faster Speeds / Larger File Sizes");
    EXPECT_EQ(t.warning_label_append->text(),
              QString::fromUtf8("\u26A0\uFE0F Warning: Disabling suffix options may cause DATA LOSS\n"
                                "if you have also selected Delete After Conversion Options."));
    EXPECT_EQ(t.warning_label_cleanup->text(),
              QString::fromUtf8("\u26A0\uFE0F Warning: Enabling Delete After Conversion options may cause DATA LOSS\n"
                                "if you have also unselected Append Folders."));
    EXPECT_EQ(t.download_ai_engine_button->text(), QString::fromUtf8("Download / Update AI Engine\u2026"));
    EXPECT_EQ(t.run_cleanup_button->text(), QString::fromUtf8("\U0001F9F9 Run Cleanup Now"));

    // The preset observers are registered and the encoder check has run.
    choose(t.video_preset_cb, "CPU 4K");
    EXPECT_EQ(shown_text(t.video_preset_cb), "CPU 4K");
    EXPECT_EQ(shown_text(t.hardware_target_cb), "CPU");
    EXPECT_EQ(shown_text(t.resolution_cb), "3840x2160");
    settle();
    // endsWith asks for more than presence: nothing may be logged to the debug pane after this
    // line.
    EXPECT_TRUE(window.debug_tab->toPlainText().endsWith(QString::fromUtf8("\u2705 Encoder detection complete.\n")));
}

TEST(VideoTab, EncoderBoxOffersTheSystemsEncoders)
{
    const QStringList common{"libx264", "libx265", "libsvtav1", "libvpx-vp9"};
    // The lists are compared in order. The last case is a system with no hardware encoders of its
    // own, which is left with the four common ones.
    const std::pair<QString, QStringList> cases[] = {
        {"Linux", common + QStringList{"h264_nvenc", "hevc_nvenc", "h264_vaapi", "hevc_vaapi", "h264_qsv", "hevc_qsv"}},
        {"Windows", common + QStringList{"h264_nvenc", "hevc_nvenc", "h264_qsv", "hevc_qsv", "h264_amf", "hevc_amf"}},
        {"Darwin", common + QStringList{"h264_videotoolbox", "hevc_videotoolbox"}},
        {"Haiku", common},
    };
    for (const auto& [os, encoders] : cases) {
        // New pages for each system, since the list follows the name given to the context.
        Pages p(os);
        EXPECT_EQ(entries(p.tabs.encoder_cb), encoders) << os.toStdString();
        EXPECT_EQ(shown_text(p.tabs.encoder_cb), "libx265");
        // Until the encoder changes, Speed offers the x264/x265 presets.
        EXPECT_EQ(entries(p.tabs.preset_cb), encoder_presets("libx264"));
        EXPECT_EQ(shown_text(p.tabs.preset_cb), "fast");
    }
}

// A choice no file can be made of is named on the Video tab as soon as it is
// made, in the words Start refuses it with; the encoders offered follow ffmpeg.
TEST(VideoTab, SaysAtOnceWhenTheChoicesCannotMakeAFile)
{
    Pages p;
    // isHidden() tells whether the label itself is hidden, whatever page is in front; isVisible()
    // would also depend on its parents.
    EXPECT_TRUE(p.tabs.combination_warning->isHidden());
    // The starting encoder is libx265, so changing the format alone makes the combination
    // impossible.
    choose(p.tabs.format_cb, "webm");
    // The warning is brought up to date in a later turn of the event loop, not within the choice.
    settle(1);
    EXPECT_FALSE(p.tabs.combination_warning->isHidden());
    EXPECT_EQ(p.tabs.combination_warning->text(),
              "⚠️ H.265 (HEVC) video cannot be stored in webm files: choose mp4, mkv, mov or avi as the format, or "
              "another encoder.");
    choose(p.tabs.encoder_cb, "libvpx-vp9");
    settle(1);
    // One obstacle is named at a time: with the video settled by VP9, the audio codec is the next
    // to be refused.
    EXPECT_TRUE(p.tabs.combination_warning->text().startsWith("⚠️ AAC audio cannot be stored in webm files"));
    // Written from code and not chosen in the box: the warning follows the settings, whoever
    // changes them.
    p.s().audio_codec.set("opus");
    settle(1);
    EXPECT_TRUE(p.tabs.combination_warning->isHidden());

    // An ffmpeg without SVT-AV1: it is not offered; the chosen encoder always stays.
    keep_encoders_ffmpeg_has(p.s(), {"libx264", "libx265", "libvpx-vp9"});
    settle(1);
    EXPECT_FALSE(entries(p.tabs.encoder_cb).contains("libsvtav1"));
    EXPECT_TRUE(entries(p.tabs.encoder_cb).contains("libvpx-vp9"));
    EXPECT_EQ(shown_text(p.tabs.encoder_cb), "libvpx-vp9");
}

TEST(VideoTab, ChoosingAnEncoderNarrowsTheSpeedList)
{
    // Each case gives the speed chosen first, the encoder chosen after it and the speed that must
    // result.
    struct Case {
        const char* os;
        const char* speed_before;
        const char* encoder;
        const char* speed_after;
    } cases[] = {
        {"Linux", "fast", "hevc_nvenc", "fast"},       // listed for NVENC: kept
        {"Linux", "ultrafast", "hevc_nvenc", "slow"},  // not listed: the first entry
        {"Linux", "veryslow", "h264_qsv", "veryslow"},     {"Linux", "fast", "h264_vaapi", "speed"},
        {"Darwin", "fast", "h264_videotoolbox", "medium"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " from " + c.speed_before);
        // New pages for each case: the previous case has already narrowed its Speed list, and the
        // next speed might not be in it.
        Pages p(c.os);
        // The speed must be chosen before the encoder, while the box still offers the x264 list.
        // "ultrafast" could not be picked from the NVENC list that follows.
        choose(p.tabs.preset_cb, c.speed_before);
        choose(p.tabs.encoder_cb, c.encoder);
        EXPECT_EQ(p.s().encoder.get(), c.encoder);
        EXPECT_EQ(p.s().preset.get(), c.speed_after);
        EXPECT_EQ(entries(p.tabs.preset_cb), encoder_presets(c.encoder));
        EXPECT_EQ(shown_text(p.tabs.preset_cb), c.speed_after);
    }

    // Only the box's selection narrows the list, not a write from code.
    Pages p;
    p.s().encoder.set("hevc_nvenc");
    // The setting now names NVENC, yet the box still offers the starting list.
    EXPECT_EQ(entries(p.tabs.preset_cb), encoder_presets("libx264"));
}

TEST(VideoTab, ProfileAndHardwareTargetBoxesKeepTheSettingsConsistent)
{
    Pages p;
    const OptionTabs& t = p.tabs;
    // One choice sets off a chain: the target picks a profile, and the profile writes the encoder,
    // resolution, framerate and format.
    choose(t.hardware_target_cb, "Nvidia GPU");
    EXPECT_EQ(shown_text(t.video_preset_cb), "Nvidia GPU 1080p");
    EXPECT_EQ(shown_text(t.encoder_cb), "hevc_nvenc");
    EXPECT_EQ(shown_text(t.resolution_cb), "1920x1080");
    EXPECT_EQ(shown_text(t.framerate_cb), "30");
    EXPECT_EQ(shown_text(t.format_cb), "mp4");
    // Here the encoder was changed by the profile and not in its box, and the Speed list follows
    // all the same. "fast" is in the new list and is kept.
    EXPECT_EQ(entries(t.preset_cb), encoder_presets("hevc_nvenc"));
    EXPECT_EQ(shown_text(t.preset_cb), "fast");

    // A hand change of Resolution: "Custom", the rest keeps the profile's values.
    choose(t.resolution_cb, "1280x720");
    EXPECT_EQ(shown_text(t.video_preset_cb), "Custom");
    EXPECT_EQ(shown_text(t.encoder_cb), "hevc_nvenc");
    EXPECT_EQ(shown_text(t.framerate_cb), "30");

    // The profile narrows Speed ("fast" is not an AMD speed) and stays chosen;
    // its 640x480 is not in the Resolution list but is shown all the same.
    choose(t.video_preset_cb, "AMD GPU 480p");
    EXPECT_EQ(shown_text(t.video_preset_cb), "AMD GPU 480p");
    EXPECT_EQ(shown_text(t.preset_cb), "speed");
    EXPECT_EQ(shown_text(t.resolution_cb), "640x480");
    EXPECT_EQ(shown_text(t.hardware_target_cb), "AMD GPU");

    // A hand change of Speed turns the profile to "Custom".
    choose(t.preset_cb, "quality");
    EXPECT_EQ(shown_text(t.video_preset_cb), "Custom");
    EXPECT_EQ(p.s().preset.get(), "quality");

    // Other settings leave a profile alone.
    choose(t.video_preset_cb, "CPU 4K");
    // The slider counts in hundredths, so 2800 is a quality of 28.
    p.tabs.quality_slider->setValue(2800);
    choose(t.audio_codec_cb, "opus");
    t.upscale_ai_rb->click();
    EXPECT_EQ(shown_text(t.video_preset_cb), "CPU 4K");
    EXPECT_EQ(shown_text(t.hardware_target_cb), "CPU");
}

TEST(VideoTab, CrfSliderReadsTheWholeNumberOfItsPosition)
{
    Pages p;
    QSlider* slider = p.tabs.quality_slider;
    ASSERT_EQ(caption_of(slider), "CRF Quality");
    // Positions in hundredths: 2350 lies between 23 and 24.
    const std::pair<int, int> cases[] = {{2350, 23}, {2399, 23}, {2400, 24}, {1600, 16}, {3200, 32}, {1699, 16}};
    for (const auto& [position, quality] : cases) {
        slider->setValue(position);
        EXPECT_EQ(p.s().quality.get(), quality) << position;
        EXPECT_EQ(p.tabs.quality_label->text(), QString::number(quality)) << position;
        // Moving the slider writes the setting, and the setting moves the slider. If that answer
        // came back here, 2350 would jump to 2300 under the user's hand.
        EXPECT_EQ(slider->value(), position) << "the slider stays where the user put it";
    }
    // The range is 16 to 32 in whole numbers; the division undoes the slider's hundredths.
    EXPECT_EQ(slider->minimum() / 100, 16);
    EXPECT_EQ(slider->maximum() / 100, 32);

    // A write from code moves the slider and the label.
    p.s().quality.set(27);
    // 27 becomes position 2700. Unlike a move by hand, a write from code does place the slider.
    EXPECT_EQ(slider->value(), 2700);
    EXPECT_EQ(p.tabs.quality_label->text(), "27");
}

// Qt by itself makes radio buttons exclusive only among those with the same parent. The AI button
// sits in its own box, so the group has to hold across parents.
TEST(OptionTabs, ModeButtonsFormOneGroupEachWhereverTheySit)
{
    Pages p;
    const OptionTabs& t = p.tabs;
    // Pairs each button with the text its setting holds while that button is checked.
    struct Group {
        const char* setting;
        std::vector<std::pair<QRadioButton*, QString>> buttons;
    } groups[] = {
        {"upscale_mode",
         {{t.upscale_none_rb, "none"},
          {t.upscale_basic_rb, "ffmpeg_basic"},
          {t.upscale_enhanced_rb, "ffmpeg_enhanced"},
          {t.upscale_ai_rb, "ai"}}},
        {"subtitle_mode",
         {{t.subtitle_none_rb, "none"},
          {t.subtitle_remove_rb, "remove"},
          {t.subtitle_embed_rb, "embed"},
          {t.subtitle_burn_rb, "burn"}}},
    };
    for (const Group& g : groups) {
        Setting* setting = p.s().find(g.setting);
        // Checks the whole group: the expected button is on and each of the others is off.
        auto only_checked = [&g](QRadioButton* expected) {
            for (const auto& [button, value] : g.buttons)
                EXPECT_EQ(button->isChecked(), button == expected) << button->text().toStdString();
        };
        // Back and forth through every button, the AI one in its own box included.
        for (int round = 0; round < 2; ++round) {
            for (const auto& [button, value] : g.buttons) {
                button->click();
                EXPECT_EQ(setting->text(), value);
                only_checked(button);
            }
        }
        // The same check from the other side: the setting is written as text and the buttons must
        // follow.
        for (const auto& [button, value] : g.buttons) {
            setting->set_from_text(value);
            only_checked(button);
        }
    }
    // No mode switches anything off.
    p.s().upscale_mode.set("none");
    for (QWidget* w :
         std::initializer_list<QWidget*>{t.upscale_lanczos_cb, t.upscale_sharpen_cb, t.upscale_ai_profile_cb,
                                         t.upscale_ai_model_cb, t.download_ai_engine_button})
        EXPECT_TRUE(w->isEnabled());
}

TEST(OptionTabs, EveryCheckBoxAndFieldWritesItsSettingAndFollowsIt)
{
    Pages p;
    // The left side is the exact text on the box, by which it is found; the right side is the name
    // of its setting.
    const std::pair<const char*, const char*> check_boxes[] = {
        {"Use Lanczos scaler (sharper upscale)", "upscale_enhanced_lanczos"},
        {"Denoise low-quality sources", "upscale_enhanced_denoise"},
        {"Deblock (reduce blocky compression)", "upscale_enhanced_deblock"},
        {"Deband (smooth banding in gradients)", "upscale_enhanced_deband"},
        {"Apply mild sharpen after upscaling", "upscale_sharpen"},
        {"Let AI upscaling run beside other encodes", "ai_beside_others"},
        {"Normalize Volume", "normalize_audio"},
        {"Remove Audio", "remove_audio"},
        {"Sanitize subtitle filenames", "sanitize_subtitles"},
        {"Append text to converted folder name", "append_folder"},
        {"Append text to output file name", "append_filename"},
        {"Skip if codec is HEVC", "skip_if_hevc"},
        {"Skip if bitrate is low (<1.5 Mbps)", "skip_if_low_bitrate"},
        {"Skip if resolution won't change", "skip_if_same_resolution"},
        {"Delete original folder after successful conversion", "delete_original"},
        {"Delete input file after successful conversion", "delete_input_file"},
        {"Move deleted files and folders to the trash instead of deleting them", "delete_to_trash"},
        {"Remove suffixes from filenames (e.g. '_converted')", "cleanup_rename_files"},
        {"Remove suffixes from folder names (e.g. '_converted')", "cleanup_rename_folders"},
    };
    const QList<QCheckBox*> all_boxes = p.pages.findChildren<QCheckBox*>();
    // The counts must agree, so a check box added to a page without an entry in this table fails
    // the test.
    EXPECT_EQ(all_boxes.size(), int(std::size(check_boxes)));
    for (const auto& [text, name] : check_boxes) {
        SCOPED_TRACE(text);
        QCheckBox* box = nullptr;
        for (QCheckBox* b : all_boxes)
            if (b->text() == QString::fromUtf8(text))
                box = b;
        // The loop that follows each text leaves null when no box carries it; the assertion ends
        // the test before the pointer is used.
        ASSERT_NE(box, nullptr);
        Setting* setting = p.s().find(name);
        // The starting value is read and not assumed. A box that starts off must turn its setting
        // on when clicked and must clear again when the setting is written back, which also leaves
        // the settings as they were for the next entry.
        const bool initial = setting->value().toBool();
        EXPECT_EQ(box->isChecked(), initial);
        box->click();
        EXPECT_EQ(setting->value().toBool(), !initial);
        setting->set_value(initial);
        EXPECT_EQ(box->isChecked(), initial);
    }

    const std::pair<QLineEdit*, const char*> fields[] = {
        {p.tabs.folder_suffix_edit, "folder_suffix"},
        {p.tabs.filename_suffix_edit, "filename_suffix"},
        {p.tabs.skip_folder_words_edit, "skip_folder_words"},
        {p.tabs.skip_file_words_edit, "skip_file_words"},
        {p.tabs.cleanup_file_suffix_edit, "cleanup_file_suffix_input"},
        {p.tabs.cleanup_folder_suffix_edit, "cleanup_folder_suffix_input"},
    };
    for (const auto& [edit, name] : fields) {
        SCOPED_TRACE(name);
        Setting* setting = p.s().find(name);
        EXPECT_EQ(edit->text(), setting->text());
        // The field starts with the setting's own text, and the typed keys would otherwise be
        // added to it.
        edit->clear();
        QTest::keyClicks(edit, "_old, _done");
        // The setting holds the text just as typed, with the comma and the space; it is not split
        // here.
        EXPECT_EQ(setting->text(), "_old, _done");
        setting->set_from_text("_x");
        EXPECT_EQ(edit->text(), "_x");
    }
}

TEST(OptionTabs, ComboBoxesOfferTheirListsUnderTheirCaptions)
{
    Pages p;
    const OptionTabs& t = p.tabs;
    // An empty caption means that none is checked. Speed is compared with the libx265 list here
    // and with the libx264 list in other tests; both hold because the two encoders share their
    // speeds.
    const std::tuple<QComboBox*, const char*, QStringList> boxes[] = {
        {t.hardware_target_cb, "Hardware Target", hardware_targets()},
        {t.format_cb, "Format", output_formats()},
        {t.encoder_cb, "Encoder", encoder_choices("Linux")},
        {t.preset_cb, "Speed", encoder_presets("libx265")},
        {t.resolution_cb, "Resolution", resolution_choices()},
        {t.framerate_cb, "Framerate", framerate_choices()},
        {t.audio_bitrate_cb, "Bitrate", audio_bitrate_options()},
        {t.audio_codec_cb, "Codec", audio_codec_choices()},
        {t.sample_rate_cb, "Sample Rate", sample_rate_choices()},
        {t.audio_channels_cb, "Channels", audio_channel_choices()},
        {t.audio_volume_cb, "Volume (1.0 = 100%  1.5 = 150%  2.0 = 200%)", audio_volume_choices()},
        {t.upscale_ai_profile_cb, "AI Profile:", upscale_ai_profiles()},
        {t.upscale_ai_model_cb, "AI Model:", upscale_ai_model_names()},
        {t.video_preset_cb, "", video_preset_names()},
        {t.delay_cb, "", delay_choices()},
    };
    for (const auto& [box, caption, list] : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_FALSE(box->isEditable());
        EXPECT_EQ(entries(box), list);
        // Looks at the first character, so an empty caption skips the check.
        if (*caption) {
            EXPECT_EQ(caption_of(box), caption);
        }
    }
    // The volume box keeps its narrow width; the other audio boxes stretch.
    p.show_page(2);
    // Compared with the codec box and not with a number of pixels, which would depend on the font
    // and the style.
    EXPECT_LT(t.audio_volume_cb->width(), t.audio_codec_cb->width() / 2);
    EXPECT_EQ(t.audio_codec_cb->width(), t.audio_bitrate_cb->width());

    // Delay: a five-character box whose entries are whole seconds.
    choose(t.delay_cb, "35");
    // The box holds text while the setting holds a number, so "35" must arrive as the integer 35.
    EXPECT_EQ(p.s().delay.get(), 35);

    // Volume: entries are real numbers; the value 1 shows as its entry "1.0".
    EXPECT_EQ(t.audio_volume_cb->currentText(), "1.0");
    choose(t.audio_volume_cb, "1.25");
    EXPECT_DOUBLE_EQ(p.s().audio_volume.get(), 1.25);
    p.s().audio_volume.set(2.0);
    // The event loop gets a turn before the box is read after the write from code.
    QCoreApplication::processEvents();
    EXPECT_EQ(t.audio_volume_cb->currentText(), "2.0");
}
