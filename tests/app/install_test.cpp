// `cmake --install` into a temporary prefix, and the installed programs started by name.
#include "media/child_process.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korva::test {
namespace {

ChildResult run(const QString& program, const QStringList& args)
{
    ChildOptions options;
    options.timeout_ms = 120000;  // a hung program fails the test instead of stalling the suite
    const ChildResult r = run_child(program, args, options);
    EXPECT_TRUE(r.started) << program.toStdString() << ": " << r.error.toStdString();
    EXPECT_FALSE(r.timed_out) << program.toStdString();
    return r;
}

// Runs `command` through a shell in `folder` with the prefix's bin folder first
// on the search path, as a desktop starts a menu entry's program by name.
ChildResult run_by_name(const QString& prefix, const QString& folder, const QString& command)
{
    return run("/bin/sh",
               {"-c", "cd \"$1\" || exit 90; PATH=\"$2/bin:$PATH\"; export PATH; " + command, "sh", folder, prefix});
}

class Install : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix_ = new QTemporaryDir;
        const ChildResult r = run(KORVA_TEST_CMAKE, {"--install", KORVA_TEST_BUILD_DIR, "--prefix", prefix_->path()});
        ASSERT_TRUE(r.ok()) << r.output.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete prefix_;
        prefix_ = nullptr;
    }
    static QString at(const QString& relative) { return QDir(prefix_->path()).filePath(relative); }

    static inline QTemporaryDir* prefix_ = nullptr;
    const QString id_ = KORVA_TEST_APP_ID;
};

TEST_F(Install, LaysOutTheProgramItsToolsAndItsDesktopFiles)
{
    const QString program = at("lib/korva-encoder");
    for (const char* name : {"korva-encoder", "korva-encoder-cli"}) {
        EXPECT_TRUE(QFileInfo(QDir(program).filePath(name)).isExecutable()) << name;
        // On the search path: links into the program folder, so the program still finds its files.
        const QFileInfo on_path(at(QStringLiteral("bin/%1").arg(name)));
        EXPECT_TRUE(on_path.isSymLink()) << name;
        EXPECT_EQ(on_path.canonicalFilePath(), QFileInfo(QDir(program).filePath(name)).canonicalFilePath()) << name;
    }
    for (const char* tool : {"ffmpeg", "ffprobe", "ffplay"}) {
        const QFileInfo link(QDir(program).filePath(tool));
        EXPECT_TRUE(link.isSymLink()) << tool;
        EXPECT_EQ(link.canonicalFilePath(), QFileInfo(QDir(bin_dir()).filePath(tool)).canonicalFilePath()) << tool;
    }
    EXPECT_EQ(read_all(QDir(program).filePath("current_version.txt")), "1.1.6\n");
    EXPECT_TRUE(QFileInfo(QDir(program).filePath("icon.png")).isFile());
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString icon = at(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id_));
        EXPECT_TRUE(QFileInfo(icon).isFile()) << icon.toStdString();
    }

    const QString desktop = at("share/applications/" + id_ + ".desktop");
    ChildResult r = run("desktop-file-validate", {desktop});
    EXPECT_TRUE(r.ok() && r.output.trimmed().isEmpty()) << r.output.toStdString();
    const QString entry = QString::fromUtf8(read_all(desktop));
    EXPECT_TRUE(entry.contains("\nExec=korva-encoder\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nIcon=" + id_ + "\n")) << entry.toStdString();

    r = run("appstreamcli", {"validate", "--no-net", "--pedantic", at("share/metainfo/" + id_ + ".metainfo.xml")});
    EXPECT_TRUE(r.ok()) << r.output.toStdString();

    // Installing again changes nothing and complains of nothing.
    r = run(KORVA_TEST_CMAKE, {"--install", KORVA_TEST_BUILD_DIR, "--prefix", prefix_->path()});
    EXPECT_TRUE(r.ok()) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains("Keeping")) << r.output.toStdString();
}

TEST_F(Install, StartedByNameTheProgramsFindTheirTools)
{
    QTemporaryDir elsewhere;
    const QString clip = make_clip(elsewhere.path(), "clip.mp4");
    ChildResult r = run_by_name(prefix_->path(), elsewhere.path(),
                                "korva-encoder-cli --set encoder=libx264 --set preset=ultrafast --dest out clip.mp4");
    EXPECT_TRUE(r.ok()) << r.output.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(elsewhere.path()).filePath("out/clip.mp4")).isFile()) << r.output.toStdString();

    // The window program gets through start-up to the check of its ffmpeg,
    // which it only does once it has found ffprobe beside itself.
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv service("KORVA_SERVICE_URL", "http://127.0.0.1:9");
    ScopedEnv no_ping("DO_NOT_TRACK", "1");
    r = run_by_name(prefix_->path(), elsewhere.path(),
                    "korva-encoder > log.txt 2>&1 & pid=$!; "
                    "for i in $(seq 600); do grep -q 'Encoder detection complete' log.txt && break; "
                    "kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
                    "kill $pid 2>/dev/null; wait $pid; cat log.txt");
    EXPECT_TRUE(r.output.contains("Encoder detection complete")) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains("not found")) << r.output.toStdString();
    // Nothing of the program's landed in the folder it was started from.
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"clip.mp4", "log.txt", "out"}));
}

}  // namespace
}  // namespace korva::test
