// The window's "Watch this folder": new videos go into the queue once settled.
#include "app/my_app.h"
#include "queue/queue_manager.h"
#include "queue/run_starter.h"
#include "support/scripted_dialogs.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/watch_switch.h"
#include "ui_helpers.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korva;

TEST(WatchSwitch, NewVideosAreQueuedAndEncodedOnceSettled)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    QDir().mkpath(src);
    MainWindow window;
    auto owned = std::make_unique<test::ScriptedDialogs>();
    test::ScriptedDialogs* dialogs = owned.get();
    MyApp app(&window, test::bin_dir(), std::move(owned));
    JobSettings& s = app.context().settings;
    s.encoder.set("libx264");
    s.preset.set("ultrafast");
    s.watch_settle_seconds.set(0);

    // Without a source folder there is nothing to watch, and the switch says so.
    window.watch_folder_check->setChecked(true);
    EXPECT_FALSE(window.watch_folder_check->isChecked());
    ASSERT_EQ(dialogs->shown.size(), 1);
    EXPECT_EQ(dialogs->shown[0].text, "Choose an existing source folder to watch first.");

    s.source_folder.set(src);
    // No destination: the output goes beside the source, inside the watched tree,
    // and is never taken for a new video.
    s.append_folder.set(false);
    s.append_filename.set(true);
    window.watch_folder_check->setChecked(true);
    ASSERT_TRUE(app.watch_switch().watching());
    EXPECT_EQ(window.watching_label->text(), "👀 Watching src");
    EXPECT_EQ(window.tab_control->tabText(0), "Queue (watching)");

    ASSERT_TRUE(QFile::copy(test::make_clip(dir.path(), "template.mp4"), src + "/new.mp4"));
    ASSERT_TRUE(test::settle_until([&] {
        const auto items = app.queue().items();
        return items.size() == 1 && app.queue().copy_of(items[0]).status == Outcome::Done && !app.starter().busy();
    })) << window.status_tab->toPlainText().toStdString();
    ASSERT_TRUE(QFileInfo::exists(src + "/new_converted.mp4")) << QDir(src).entryList().join(' ').toStdString();
    // A few more looks take nothing.
    test::settle(60);
    EXPECT_EQ(app.queue().size(), 1) << window.status_tab->toPlainText().toStdString();

    window.watch_folder_check->setChecked(false);
    EXPECT_FALSE(app.watch_switch().watching());
    EXPECT_FALSE(window.watching_label->isVisible());
    EXPECT_EQ(window.tab_control->tabText(0), "Queue");
}
