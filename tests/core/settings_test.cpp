/*
 * Checks the settings of a job as one set: defaults, lookup by name, reading from text, observers,
 * reads from several threads, and the choice lists that depend on encoder and system. A
 * JobSettings is built for a named system and lists its settings in the order they are declared.
 * Values arrive either typed, through set, or as text, through set_from_text, which can refuse
 * them. Most tests make their own JobSettings, so a write in one cannot reach another.
 */
#include "core/job_settings.h"
#include "core/option_tables.h"

#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace korva;

TEST(JobSettingsDefaults, MatchWhatAFreshStartShows)
{
    JobSettings s("Linux");
    EXPECT_EQ(s.hardware_target.get(), "CPU");
    EXPECT_EQ(s.encoder.get(), "libx265");
    EXPECT_EQ(s.preset.get(), "fast");
    EXPECT_EQ(s.video_preset.get(), "Custom");
    EXPECT_EQ(s.quality.get(), 22);
    EXPECT_EQ(s.upscale_ai_profile.get(), "balanced (B)");
    EXPECT_EQ(s.upscale_ai_model.get(), "realesrgan-x4plus");
    EXPECT_EQ(s.max_retries.get(), 2);
    EXPECT_EQ(s.output_format.get(), "mp4");
    EXPECT_EQ(s.audio_bitrate.get(), "96k");
    EXPECT_EQ(s.sample_rate.get(), "48000");
    EXPECT_DOUBLE_EQ(s.audio_volume.get(), 1.0);
    EXPECT_EQ(s.audio_volume.kind(), SettingKind::Real);
    EXPECT_TRUE(s.append_folder.get());
    EXPECT_EQ(s.folder_suffix.get(), "_converted");
    EXPECT_EQ(s.skip_file_words.get(), "sample,converted");
    EXPECT_DOUBLE_EQ(s.clip_end.get(), 0.0);
    // The Speed list starts with the x264/x265 presets.
    EXPECT_EQ(s.preset.choices(), encoder_presets("libx264"));
    // The length, the second entry and the last one pin the list without repeating it. Adding a
    // preset means changing this count.
    EXPECT_EQ(s.video_preset.choices().size(), 29);
    EXPECT_EQ(s.video_preset.choices().at(1), "CPU 480p");
    EXPECT_EQ(s.video_preset.choices().last(), "Intel QSV 8K");
}

TEST(JobSettingsLookup, EverySettingIsFoundByItsNameInCreationOrder)
{
    JobSettings s("Linux");
    // Declaring a setting is what lists it: the list holds the object's own
    // members, each once, under names of their own.
    const auto* begin = reinterpret_cast<const char*>(&s);
    QSet<QString> names;
    for (const Setting* setting : s.all()) {
        const auto* at = reinterpret_cast<const char*>(setting);
        // The listed pointer must lie within the bytes of s itself. A list that pointed into
        // another JobSettings, such as one it was copied from, would fail here.
        EXPECT_TRUE(at >= begin && at < begin + sizeof(JobSettings)) << setting->name().toStdString();
        EXPECT_FALSE(names.contains(setting->name())) << setting->name().toStdString();
        names.insert(setting->name());
    }
    EXPECT_FALSE(s.delete_to_trash.get());  // deleting means deleting unless the user asks for the trash
    // The first and last names fix the order of the list to the order of declaration.
    EXPECT_EQ(s.all().front()->name(), "source_folder");
    EXPECT_EQ(s.all().back()->name(), "watch_rescan_seconds");
    // Compares pointers, so find has to return the listed object itself and not one that merely
    // has the same name.
    for (Setting* setting : s.all())
        EXPECT_EQ(s.find(setting->name()), setting);
    EXPECT_EQ(s.find("no_such_setting"), nullptr);
}

TEST(SettingFromText, AcceptsValuesOfItsKindAndRefusesOthers)
{
    // One object serves all the rows, so their order matters: "high" is refused and quality must
    // still hold the 28 from the row before.
    JobSettings s("Linux");
    // Blanks around a number are accepted, a decimal comma is not. QString's own conversion
    // accepts "nan" and "inf", so refusing them takes a check beyond a successful parse.
    struct Case {
        const char* name;
        const char* text;
        bool accepted;
        QVariant expected;
    } cases[] = {
        // A refused text leaves the value of the row before it.
        {"delete_input_file", "on", true, true}, {"delete_input_file", "TRUE", true, true},
        {"delete_input_file", "1", true, true},  {"append_folder", "off", true, false},
        {"append_folder", "0", true, false},     {"append_folder", "maybe", false, false},
        {"quality", " 28 ", true, 28},           {"quality", "high", false, 28},
        {"clip_start", "12.5", true, 12.5},      {"clip_start", "1,5", false, 12.5},
        {"encoder", "libx264", true, "libx264"}, {"audio_volume", "1.5", true, 1.5},
        {"audio_volume", " 0.25 ", true, 0.25},  {"audio_volume", "abc", false, 0.25},
        {"audio_volume", "", false, 0.25},       {"audio_volume", "nan", false, 0.25},
        {"audio_volume", "inf", false, 0.25},
    };
    for (const Case& c : cases) {
        Setting* setting = s.find(c.name);
        ASSERT_NE(setting, nullptr) << c.name;
        QString error;
        EXPECT_EQ(setting->set_from_text(c.text, &error), c.accepted) << c.name << " " << c.text;
        EXPECT_EQ(setting->value(), c.expected) << c.name << " " << c.text;
        // A refusal has to name the setting, so that the message makes sense when many were given
        // at once.
        if (!c.accepted) {
            EXPECT_TRUE(error.contains(c.name)) << error.toStdString();
        }
    }
}

TEST(SettingObservers, RunAfterEachWriteUntilRemoved)
{
    JobSettings s("Linux");
    int calls = 0;
    QString seen;
    const auto handle = s.encoder.add_observer([&] {
        ++calls;
        seen = s.encoder.get();  // reading inside an observer must not deadlock
    });
    s.encoder.set("libx264");
    // The same value again still counts: observers run after each write, not just after a change.
    s.encoder.set("libx264");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen, "libx264");
    s.encoder.remove_observer(handle);
    // With the observer removed the value still changes, but the count stays at 2.
    s.encoder.set("libx265");
    EXPECT_EQ(calls, 2);
}

TEST(SettingObservers, RunOnTheWritingThread)
{
    JobSettings s("Linux");
    // Atomic because the observer stores it on the writing thread while the test reads it on its
    // own.
    std::atomic<QThread*> observer_thread{nullptr};
    s.quality.add_observer([&] { observer_thread = QThread::currentThread(); });
    QThread* writer = QThread::create([&] { s.quality.set(30); });
    writer->start();
    // The wait has to come before the check and the delete: the observer has run by then, and a
    // QThread must not be destroyed while it is running.
    writer->wait();
    EXPECT_EQ(observer_thread.load(), writer);
    delete writer;
}

TEST(SettingReads, NeverSeeAHalfWrittenValue)
{
    TextSetting text("t", "a");
    // Long strings of a single letter make a mixture easy to recognise: a value that is neither
    // one of them nor the initial "a" was read in the middle of a write.
    const QString long_a(4096, 'a'), long_b(4096, 'b');
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    QThread* reader = QThread::create([&] {
        while (!done) {
            const QString v = text.get();
            if (v != "a" && v != long_a && v != long_b)
                ++torn;
        }
    });
    reader->start();
    // Even rounds write long_b and odd ones long_a, so each write replaces the value with a
    // different one.
    for (int i = 0; i < 20000; ++i)
        text.set(i % 2 ? long_a : long_b);
    // The reader loops until this flag is set; waiting for it first would block forever.
    done = true;
    reader->wait();
    delete reader;
    EXPECT_EQ(torn.load(), 0);
}

TEST(UpdateAvailablePresets, FollowsTheEncoderTable)
{
    // A preset that the new encoder also offers is kept. Otherwise the first of its list is taken:
    // ultrafast becomes slow for hevc_nvenc, although medium is offered too. An unknown encoder
    // gets a list with medium alone.
    struct Case {
        const char* encoder;
        const char* preset_before;
        const char* preset_after;
        QStringList choices;
    } cases[] = {
        {"h264_videotoolbox", "fast", "medium", {"medium"}},
        {"hevc_nvenc", "fast", "fast", {"slow", "medium", "fast", "p1", "p4", "p7", "lossless"}},
        {"hevc_nvenc", "ultrafast", "slow", {"slow", "medium", "fast", "p1", "p4", "p7", "lossless"}},
        {"h264_amf", "fast", "speed", {"speed", "balanced", "quality"}},
        {"h264_qsv", "veryfast", "veryfast", {"veryslow", "slower", "slow", "medium", "fast", "faster", "veryfast"}},
        {"no_such_encoder", "fast", "medium", {"medium"}},
        {"libx264", "medium", "medium", encoder_presets("libx265")},
    };
    for (const Case& c : cases) {
        JobSettings s("Linux");
        s.preset.set(c.preset_before);
        // The encoder comes in as an argument, and the encoder setting of s is left at its
        // default, so the result cannot depend on it.
        update_available_presets(s, c.encoder);
        EXPECT_EQ(s.preset.get(), c.preset_after) << c.encoder << " from " << c.preset_before;
        EXPECT_EQ(s.preset.choices(), c.choices) << c.encoder;
    }
}

TEST(EncoderChoices, DependOnTheSystemName)
{
    // The software encoders come first on every system. QStringList compares in order, so the
    // sequence shown to the user is checked as well.
    const QStringList cpu{"libx264", "libx265", "libsvtav1", "libvpx-vp9"};
    EXPECT_EQ(encoder_choices("Windows"),
              (cpu + QStringList{"h264_nvenc", "hevc_nvenc", "h264_qsv", "hevc_qsv", "h264_amf", "hevc_amf"}));
    EXPECT_EQ(encoder_choices("Linux"),
              (cpu + QStringList{"h264_nvenc", "hevc_nvenc", "h264_vaapi", "hevc_vaapi", "h264_qsv", "hevc_qsv"}));
    EXPECT_EQ(encoder_choices("Darwin"), (cpu + QStringList{"h264_videotoolbox", "hevc_videotoolbox"}));
    // A system that is not known still gets the software encoders and not an empty list.
    EXPECT_EQ(encoder_choices("Plan9"), cpu);
    EXPECT_EQ(JobSettings("Darwin").encoder.choices(), encoder_choices("Darwin"));
}

TEST(WordLists, IgnoreBlanksEmptyPiecesAndCase)
{
    // Pieces are trimmed before the empty ones are dropped, so a lone blank between commas
    // vanishes too. The flag asks for lower case; without it the words keep their spelling, as the
    // suffixes below do.
    EXPECT_EQ(split_word_list(" Sample , ,CONVERTED,,", true), (QStringList{"sample", "converted"}));
    EXPECT_EQ(split_word_list("sample,converted", true), (QStringList{"sample", "converted"}));
    EXPECT_EQ(split_word_list(" _Converted ,_old", false), (QStringList{"_Converted", "_old"}));
    EXPECT_TRUE(split_word_list(" , ,", true).isEmpty());
    JobSettings s("Linux");
    s.skip_file_words.set("  SAMPLE,,  Converted ");
    // The default is "sample,converted", so untidy typing has to end in the same list as the
    // default.
    EXPECT_EQ(s.skip_file_word_list(), JobSettings("Linux").skip_file_word_list());
}

TEST(ContainerAlias, MapsKnownNamesAndKeepsOthers)
{
    EXPECT_EQ(container_alias("mov"), "mp4");
    EXPECT_EQ(container_alias("matroska"), "mkv");
    EXPECT_EQ(container_alias("mpegts"), "ts");
    EXPECT_EQ(container_alias("mpegvideo"), "mpg");
    // A name without an alias comes back unchanged, so the result can be used without first asking
    // whether the name was known.
    EXPECT_EQ(container_alias("wmv"), "wmv");
    EXPECT_EQ(container_alias("nut"), "nut");
}
