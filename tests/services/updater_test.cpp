/*
 * Checks where the updater is looked for and what run_updater reports when it starts or fails to
 * start. The run_updater tests point the context's launch path into a temporary folder, put
 * something under the updater's name there and read the messages a RecordingView collected. A
 * failure gives false and one message; a start gives true and none.
 */
#include "core/app_context.h"
#include "services/updater.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace korva;

namespace {

// Reads the file every 20 ms until it ends with `ending`, for about 10 seconds at most. On a
// timeout it returns the last text read, empty if the file never opened, so callers must check the
// result.
QByteArray wait_for_file(const QString& path, const QByteArray& ending)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray text;
    while (clock.elapsed() < 10000) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            text = f.readAll();
            if (text.endsWith(ending))
                break;
        }
        QThread::msleep(20);
    }
    return text;
}

}  // namespace

TEST(Updater, LiesBesideTheLaunchPath)
{
    EXPECT_EQ(updater_path("/opt/korva/korva-encoder", "Linux"), "/opt/korva/KORVA_Encoder_Updater");
    EXPECT_EQ(updater_path("/opt/korva/korva-encoder", "Darwin"), "/opt/korva/KORVA_Encoder_Updater");
    EXPECT_EQ(updater_path("/opt/korva/korva-encoder.exe", "Windows"), "/opt/korva/KORVA_Encoder_Updater.exe");
}

TEST(Updater, MissingUpdaterIsReportedWithThePathTried)
{
    QTemporaryDir dir;
    AppContext ctx("Linux");
    test::RecordingView view;
    ctx.attach_view(&view);
    ctx.tools.launch_path = dir.filePath("korva-encoder");
    // A folder of that name is no updater either.
    QDir().mkpath(dir.filePath("KORVA_Encoder_Updater"));

    EXPECT_FALSE(run_updater(ctx));
    const auto messages = view.messages();
    // ASSERT stops the test here, since messages[0] below needs an entry.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_EQ(messages[0].title, "Updater Not Found");
    EXPECT_EQ(messages[0].text, "Updater not found at: " + dir.filePath("KORVA_Encoder_Updater"));
    // The view is declared after ctx and destroyed before it, so it is detached while both still
    // exist.
    ctx.attach_view(nullptr);
}

TEST(Updater, UpdaterThatCannotRunIsReported)
{
    QTemporaryDir dir;
    AppContext ctx("Linux");
    test::RecordingView view;
    ctx.attach_view(&view);
    ctx.tools.launch_path = dir.filePath("korva-encoder");
    QFile updater(dir.filePath("KORVA_Encoder_Updater"));
    ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
    updater.write("#!/bin/sh\nexit 0\n");
    updater.close();
    // Without the execute permission the file is found but cannot be started, which leads to
    // another title than a missing updater.
    updater.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    EXPECT_FALSE(run_updater(ctx));
    const auto messages = view.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Update Error");
    EXPECT_TRUE(messages[0].text.startsWith("Failed to run updater: ")) << messages[0].text.toStdString();
    // A longer text than the prefix means that a reason follows it.
    EXPECT_GT(messages[0].text.size(), QString("Failed to run updater: ").size());
    ctx.attach_view(nullptr);
}

TEST(Updater, StartsDetachedWithoutArgumentsAndIsNotWaitedFor)
{
    QTemporaryDir dir;
    AppContext ctx("Linux");
    test::RecordingView view;
    ctx.attach_view(&view);
    ctx.tools.launch_path = dir.filePath("korva-encoder");
    const QString log = dir.filePath("updater.log");
    QFile updater(dir.filePath("KORVA_Encoder_Updater"));
    ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
    // Notes its arguments and parent, lives on a while, then says it is done.
    updater.write(QStringLiteral("#!/bin/sh\n"
                                 "echo \"args=$# parent=$PPID\" > '%1'\n"
                                 "sleep 2\n"
                                 "echo done >> '%1'\n")
                      .arg(log)
                      .toUtf8());
    // Closing writes out the buffered script; Linux may also refuse to run a file that is still
    // open for writing.
    updater.close();
    updater.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_TRUE(run_updater(ctx));
    EXPECT_TRUE(view.messages().empty());
    // Waiting for the line break makes sure the parent's number is complete.
    const QByteArray started = wait_for_file(log, "\n");
    EXPECT_TRUE(started.startsWith("args=0 parent=")) << started.toStdString();
    EXPECT_FALSE(started.contains("done"));  // the call came back while the updater runs
    // Not this program's child: it was handed over and lives on its own.
    const qint64 parent = started.mid(started.indexOf("parent=") + 7).trimmed().toLongLong();
    // From "args=0 parent=123" the cut skips the 7 characters of "parent=" and leaves 123.
    EXPECT_NE(parent, static_cast<qint64>(::getpid()));
    // Waiting for the end also keeps the temporary folder in place until the script has written
    // its last line.
    EXPECT_TRUE(wait_for_file(log, "done\n").endsWith("done\n"));
    ctx.attach_view(nullptr);
}
