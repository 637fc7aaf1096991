// "korva-encoder-cli install-engine", run as the real program against a loopback service.
#include "media/child_process.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "support/zip_builder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korva::test {
namespace {

// It starts with a slash so that it can follow a route prefix such as "/good" or the server's base
// URL directly. With ".sha256" added it is also the address of the published digest.
const QString ARCHIVE_PATH = "/korva_ai_engines/realesrgan-linux.zip";

QString real_cli()
{
    return QDir(bin_dir()).filePath(QStringLiteral("korva-encoder-cli"));
}

QByteArray sha256_of(const QString& path)
{
    return QCryptographicHash::hash(read_all(path), QCryptographicHash::Sha256).toHex();
}

// An engine archive of the stand-in engine plus `padding` bytes that do not compress.
QString engine_archive(const QString& folder, qsizetype padding = 0)
{
    const QString zip = QDir(folder).filePath("realesrgan-linux.zip");
    QJsonArray members{QJsonObject{{"name", "realesrgan-ncnn-vulkan"}, {"file", helper("fake_realesrgan")}}};
    if (padding > 0) {
        QByteArray noise(padding, Qt::Uninitialized);
        // The fixed seed gives the same bytes on every run. The range is filled in 4-byte words,
        // so `padding` has to be a multiple of 4 for the whole buffer to be written: 2 << 20 is
        // 2097152 bytes, or 524288 words.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), padding / 4);
        write_file(QDir(folder).filePath("noise.bin"), noise);
        members.append(QJsonObject{{"name", "models/noise.bin"}, {"file", QDir(folder).filePath("noise.bin")}});
    }
    // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in functions that
    // return void.
    EXPECT_TRUE(make_zip(zip, members));
    return zip;
}

struct Outcome {
    int exit_code = -1;
    QString out;
    QString err;
};

Outcome run(const QString& program, const QStringList& args)
{
    ChildOptions options;
    // The two streams are kept apart so that the tests can compare standard error as a whole,
    // without progress output mixed in.
    options.merge_output = false;
    options.timeout_ms = 90000;  // a hung program fails the test instead of stalling the suite
    const ChildResult r = run_child(program, args, options);
    EXPECT_TRUE(r.started) << r.error.toStdString();
    EXPECT_FALSE(r.timed_out);
    return {r.exit_code, QString::fromUtf8(r.output), QString::fromUtf8(r.errors)};
}

}  // namespace

// One server plays two services, told apart by the prefix in KORVA_SERVICE_URL: "/good" has both
// the archive and its digest, "/unpublished" only the archive. Every case gets a program folder of
// its own, so the listing taken afterwards shows exactly what that run left there.
TEST(CliInstallEngine, InstallsBesideTheProgramOrSaysWhyNot)
{
    QTemporaryDir fixtures;
    const QString zip = engine_archive(fixtures.path());
    LoopbackServer server;
    server.route("/good" + ARCHIVE_PATH, Route().from_file(zip));
    // Laid out as sha256sum prints it: digest, two spaces, file name. The successful case depends
    // on the digest being picked out of this line.
    server.route("/good" + ARCHIVE_PATH + ".sha256", Route(200, sha256_of(zip) + "  realesrgan-linux.zip\n"));
    server.route("/unpublished" + ARCHIVE_PATH, Route().from_file(zip));
    ASSERT_TRUE(server.start());
    // The cases differ in whether the service publishes a digest, so a value inherited from the
    // caller's environment must not decide the outcome.
    ScopedEnv pinned("KORVA_AI_ENGINE_SHA256_LINUX", QByteArray());

    const QString engine = "ai_engines/RealESRGAN/linux/realesrgan-ncnn-vulkan";
    // In `last_out`, %1 stands for the program's folder, which is not known until the case runs.
    // The case that exits with 2 leaves `err` and `last_out` empty because they are not compared
    // for it; that branch only looks for the rejected argument.
    const struct {
        const char* what;
        QString service;
        QStringList args;
        int exit_code;
        QString err;       // standard error, whole
        QString last_out;  // last line of standard output
        QStringList tree;  // the program's folder afterwards
    } cases[] = {
        {"published digest",
         "/good",
         {"install-engine"},
         0,
         "Info (AI Engine): AI engine downloaded and installed successfully.\n",
         "✅ AI engine installed at: %1/" + engine,
         {"ai_engines", "ai_engines/RealESRGAN", "ai_engines/RealESRGAN/linux", engine, "korva-encoder-cli"}},
        {"no digest published",
         "/unpublished",
         {"install-engine"},
         1,
         "Error (AI Engine Download): Download failed: the server did not publish a checksum for "
         "realesrgan-linux.zip.\n",
         "❌ AI engine download failed: the server did not publish a checksum for realesrgan-linux.zip.",
         {"korva-encoder-cli"}},
        {"unknown argument", "/good", {"install-engine", "--bogus"}, 2, "", "", {"korva-encoder-cli"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir program;
        // A copy, not a link: the engine goes beside the program's real executable.
        const QString cli = program.filePath("korva-encoder-cli");
        ASSERT_TRUE(QFile::copy(real_cli(), cli));
        // Owner rights are set outright, so that starting the copy does not depend on the mode of
        // the built program.
        QFile::setPermissions(cli, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ScopedEnv service("KORVA_SERVICE_URL", (server.base_url() + c.service).toUtf8());

        const Outcome r = run(cli, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err.toStdString();
        if (c.exit_code == 2) {
            EXPECT_TRUE(r.err.contains("--bogus")) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty());
        } else {
            EXPECT_EQ(r.err, c.err);
            // The address announced is base URL, service prefix and ARCHIVE_PATH in a row. Only
            // the first lines and the last one are compared; whatever is printed between them is
            // free to change.
            EXPECT_TRUE(r.out.startsWith("⬇️ Downloading AI engine (RealESRGAN) from:\n" + server.base_url() +
                                         c.service + ARCHIVE_PATH + "\n"))
                << r.out.toStdString();
            // Without trimmed() the closing newline would make split() return an empty last line.
            EXPECT_EQ(r.out.trimmed().split('\n').last(), c.last_out.arg(program.path()));
        }
        // For the failing cases this also shows that neither a partial archive nor an empty
        // ai_engines folder stays behind.
        EXPECT_EQ(tree_of(program.path()), c.tree);
        if (c.exit_code == 0) {
            EXPECT_TRUE(QFileInfo(program.filePath(engine)).isExecutable());
        }
    }
}

// `unshare -rm` makes the caller root inside a new user namespace with mounts of its own, so a
// tmpfs can be mounted without real privileges and is gone when the shell ends. Systems that
// forbid this skip the test.
TEST(CliInstallEngine, FullDiskSaysSoAndLeavesNothing)
{
    if (!run_child("unshare", {"-rm", "true"}).ok())
        GTEST_SKIP() << "no private mounts here (unshare -rm)";
    QTemporaryDir fixtures;
    const QString zip = engine_archive(fixtures.path(), 2 << 20);
    LoopbackServer server;
    server.route(ARCHIVE_PATH, Route().from_file(zip));
    server.route(ARCHIVE_PATH + ".sha256", Route(200, sha256_of(zip)));
    ASSERT_TRUE(server.start());
    ScopedEnv pinned("KORVA_AI_ENGINE_SHA256_LINUX", QByteArray());
    ScopedEnv service("KORVA_SERVICE_URL", server.base_url().toUtf8());

    // The program lives on a small disk of its own, with far less room left than the archive needs.
    QTemporaryDir mount_point;
    // $1 is the mount point and $2 the built program. The disk gets the program's size in KiB plus
    // 512: a program of 10000000 bytes gives 9765 + 512 = 10277k. After the copy about 512 KiB is
    // left, while the noise alone needs 2048 KiB. The program's exit code is echoed because the
    // script goes on to list the folder, and its own status is that of the final pipeline.
    const QString script = "mount -t tmpfs -o size=$(( $(stat -c %s \"$2\") / 1024 + 512 ))k tmpfs \"$1\" || exit 90\n"
                           "cp \"$2\" \"$1/korva-encoder-cli\" || exit 91\n"
                           "\"$1/korva-encoder-cli\" install-engine\n"
                           "echo \"exit $?\"\n"
                           "cd \"$1\" && find . | sort\n";
    // The second "sh" fills $0, so that the two paths after it arrive as $1 and $2.
    const Outcome r = run("unshare", {"-rm", "sh", "-c", script, "sh", mount_point.path(), real_cli()});
    // 90 or 91 here means that the mount or the copy failed, before the program was ever started.
    ASSERT_EQ(r.exit_code, 0) << r.out.toStdString() << r.err.toStdString();

    EXPECT_EQ(r.err, "Error (AI Engine Download): Download failed: not enough disk space\n");
    const QStringList lines = r.out.trimmed().split('\n');
    const qsizetype exit_line = lines.indexOf("exit 1");
    // indexOf() gives -1 when the line is absent, and 0 would leave no line before it. Stopping at
    // both keeps the next index in range.
    ASSERT_GE(exit_line, 1) << r.out.toStdString();
    EXPECT_EQ(lines[exit_line - 1], "❌ AI engine download failed: not enough disk space");
    // What the disk holds afterwards: the program, nothing of the download.
    EXPECT_EQ(lines.mid(exit_line + 1), (QStringList{".", "./korva-encoder-cli"}));
}

}  // namespace korva::test
