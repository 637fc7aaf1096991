/*
 * Drives the manual cleanup through its real button in a complete application, with scripted
 * dialogs in place of the folder chooser. Each test makes its own temporary tree, sets the
 * options, calls run_cleanup() and compares the status log line by line with the names left on
 * disk. The renaming runs while the window thread keeps handling events, so the results may be
 * read only after run_cleanup() has returned.
 */
#include "program_folder.h"
#include "ui/cleanup_tool.h"
#include "ui/main_window.h"
#include "ui/option_tabs.h"
#include "ui/qt_run_view.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// One program folder serves every cleanup test: they write no theme.
test::ProgramFolder& shared_folder()
{
    static test::ProgramFolder folder;
    return folder;
}

struct Program : test::Program {
    Program() : test::Program(shared_folder())
    {
        // Lines still queued from start-up are delivered first and then cleared. In the other
        // order they would turn up among the lines that a test compares exactly.
        app->view()->flush();
        window.status_tab->clear();
    }

    // Presses the button and lets the walk finish; the button is busy meanwhile.
    void run_cleanup()
    {
        QPushButton* button = app->option_tabs().run_cleanup_button;
        button->click();
        // Read before any further event is handled, so a quick walk cannot have enabled the button
        // again.
        busy_after_click = !button->isEnabled();
        // Bounds the wait at 30 seconds. Running out raises no failure here; the caller's checks
        // on the log and the files then fail instead.
        const QDeadlineTimer patience(30000);
        while (app->cleanup_tool().running() && !patience.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        app->view()->flush();
    }
    QStringList status_lines() const { return window.status_tab->toPlainText().split('\n', Qt::SkipEmptyParts); }

    bool busy_after_click = false;
};

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

}  // namespace

TEST(RunCleanup, CancellingTheFolderChoiceRenamesNothing)
{
    Program p;
    QTemporaryDir dir;
    touch(dir.filePath("a_converted.mp4"));
    p.app->context().settings.cleanup_rename_files.set(true);
    p.run_cleanup();
    // No folder was queued in `dialogs`, so the chooser is asked once and gives none.
    EXPECT_EQ(p.dialogs->asked, QStringList{"Select folder to clean"});
    EXPECT_EQ(p.status_lines(), QStringList{"⚠️ Cleanup cancelled: no folder selected."});
    EXPECT_TRUE(QFile::exists(dir.filePath("a_converted.mp4")));
    EXPECT_TRUE(p.app->option_tabs().run_cleanup_button->isEnabled());
}

TEST(RunCleanup, WithBothKindsOffOnlyReportsCompletion)
{
    Program p;
    QTemporaryDir dir;
    touch(dir.filePath("Show_converted/a_converted.mp4"));
    p.dialogs->folders = {dir.path()};
    p.run_cleanup();
    EXPECT_EQ(p.status_lines(), QStringList{"✅ Manual cleanup complete."});
    EXPECT_TRUE(QFile::exists(dir.filePath("Show_converted/a_converted.mp4")));
}

TEST(RunCleanup, CleansFilesThenFoldersOffTheWindowThreadWithEveryLineInOrder)
{
    Program p;
    QTemporaryDir dir;
    touch(dir.filePath("Show_converted/ep_old.mkv"));
    JobSettings& s = p.app->context().settings;
    s.cleanup_rename_files.set(true);
    s.cleanup_rename_folders.set(true);
    // The fields as the user typed them, blanks and an empty piece included.
    QLineEdit* field = p.app->option_tabs().cleanup_file_suffix_edit;
    // Selecting the old text first makes the typed text replace it.
    field->selectAll();
    QTest::keyClicks(field, " _converted , , _old ");
    s.cleanup_folder_suffix_input.set("_converted");
    p.dialogs->folders = {dir.path()};

    p.run_cleanup();
    EXPECT_TRUE(p.busy_after_click);
    EXPECT_TRUE(p.app->option_tabs().run_cleanup_button->isEnabled());
    const QString show = dir.filePath("Show_converted");
    // Files come before folders, so the file line still names Show_converted although the file
    // ends up in Show. The typed text yields just two suffixes: blanks are trimmed and the empty
    // piece is dropped.
    EXPECT_EQ(p.status_lines(),
              (QStringList{"🧽 Cleaning filenames using suffixes: ['_converted', '_old']",
                           "✅ Renamed file: " + show + "/ep_old.mkv -> " + show + "/ep.mkv",
                           "🧽 Cleaning folder names using suffixes: ['_converted']",
                           "✅ Renamed folder: " + show + " -> " + dir.filePath("Show"), "✅ Manual cleanup complete."}));
    EXPECT_TRUE(QFile::exists(dir.filePath("Show/ep.mkv")));
}
