/*
 * Starts the program on a folder whose ffmpeg is a small shell script, so the encoders it finds do
 * not depend on the machine, then compares the text of the two logs. The script has to be complete
 * and executable before MyApp is built, because the check runs during start-up.
 */
#include "app/my_app.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui_helpers.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

using namespace korva;

// The encoder check is the last start-up step: its findings are the first
// lines of both logs, after the window is built.
TEST(StartupEncoderCheck, FindingsAreTheFirstLinesOfBothLogs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::link(test::ffprobe(), dir.filePath("ffprobe")));
    QFile script(dir.filePath("ffmpeg"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Only the second argument is looked at. The encoder list names libx264 and hevc_nvenc alone,
    // which is why AMD and Intel each get a warning.
    script.write("#!/bin/sh\n"
                 "case \"$2\" in\n"
                 "  -encoders) echo ' V....D libx264  H.264'; echo ' V....D hevc_nvenc  NVENC' ;;\n"
                 "  -hwaccels) echo 'Hardware acceleration methods:' ;;\n"
                 "esac\n");
    // Linux refuses to execute a file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    MainWindow window;
    MyApp app(&window, dir.path());
    test::settle();
    const QString warn = QString::fromUtf8("\u26A0\uFE0F");
    EXPECT_EQ(window.status_tab->toPlainText(),
              warn +
                  " AMD GPU encoders not detected. On Windows you need AMF; on Linux you need VAAPI and an ffmpeg "
                  "built with VAAPI.\n" +
                  warn + " Intel QSV encoders not detected. Ensure proper drivers and ffmpeg built with QSV.\n");
    const QStringList debug = window.debug_tab->toPlainText().split('\n');
    ASSERT_GE(debug.size(), 2);
    EXPECT_EQ(debug[0], QString::fromUtf8("\U0001F4CB FFmpeg -hwaccels:"));
    EXPECT_TRUE(window.debug_tab->toPlainText().endsWith(QString::fromUtf8("\u2705 Encoder detection complete.\n")));
}
