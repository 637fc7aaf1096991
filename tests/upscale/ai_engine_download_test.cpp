/*
 * Runs the engine download from end to end against a loopback HTTP server. A test builds zip
 * archives, puts them on routes, and calls Install::download with the server's address and a
 * pinned SHA-256 digest, which reach the code under test through environment variables. The
 * outcome is then read from three places: the messages and status lines recorded by the view, the
 * files below the program folder, and the requests the server saw. An Install starts with an empty
 * program folder, so tests that need a clean state make a new one, while a test about repeated
 * downloads keeps the same one.
 */
#include "upscale/engine_install.h"

#include <gtest/gtest.h>

using namespace korva;
using test::Install;
using test::LoopbackServer;
using test::read_file;
using test::Route;
using test::ScopedEnv;
using test::sha256_of;
using test::text_member;

namespace {

using Message = test::RecordingView::Message;

// Folds three comparisons into one result, so a failure shows only that something differs. Tests
// that need to tell which part is wrong compare the fields one by one.
bool same_message(const Message& m, MessageKind kind, const QString& title, const QString& text)
{
    return m.kind == kind && m.title == title && m.text == text;
}

}  // namespace

TEST(AiEngineDownload, InstallsTheArchiveOfEachSystem)
{
    QTemporaryDir fixtures;
    const struct {
        QString os;
        QString archive;
        QString binary_name;
        bool made_executable;
    } cases[] = {
        {"Linux", "realesrgan-linux.zip", "realesrgan-ncnn-vulkan", true},
        {"Darwin", "realesrgan-macos.zip", "realesrgan-ncnn-vulkan", true},
        {"Windows", "realesrgan-win64.zip", "realesrgan-ncnn-vulkan.exe", false},
    };
    LoopbackServer server;
    for (const auto& c : cases) {
        const QString zip = fixtures.filePath(c.archive);
        // The executable's text carries the system's name, so installing the archive of another
        // system would show up when the file is read back. The second member sits in a subfolder
        // to check that the archive's folder layout is kept.
        ASSERT_TRUE(test::make_zip(zip, {text_member(c.binary_name, "engine " + c.os),
                                         text_member("models/realesrgan-x4plus.param", "weights")}));
        server.route("/korva_ai_engines/" + c.archive, Route().from_file(zip));
    }
    ASSERT_TRUE(server.start());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.os.toStdString());
        Install install(c.os);
        // The address ends in a slash here, yet the expected request path and status line hold a
        // single one, so this call also covers dropping the trailing slash.
        install.download(server.base_url() + "/", sha256_of(fixtures.filePath(c.archive)));

        // The server is shared by the cases and its request list grows, so the last entry belongs
        // to this case.
        EXPECT_EQ(server.requests().back().path, "/korva_ai_engines/" + c.archive);
        // The archive is downloaded into the engine root under its own name and must be gone once
        // the install is done.
        const QString temp = install.root() + "/" + c.archive;
        EXPECT_EQ(install.view.status(),
                  (QStringList{"⬇️ Downloading AI engine (RealESRGAN) from:\n" + server.base_url() +
                                   "/korva_ai_engines/" + c.archive,
                               "📦 Extracting " + temp + " ...", "✅ AI engine installed at: " + install.binary()}));
        const auto messages = install.view.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(same_message(messages[0], MessageKind::Info, "AI Engine",
                                 "AI engine downloaded and installed successfully."));

        EXPECT_EQ(QFileInfo(install.binary()).fileName(), c.binary_name);
        EXPECT_EQ(read_file(install.binary()), "engine " + c.os);
        EXPECT_EQ(read_file(QFileInfo(install.binary()).dir().filePath("models/realesrgan-x4plus.param")), "weights");
        EXPECT_FALSE(QFile::exists(temp));
        // All three execute bits have to be set for the comparison to be true. A file with mode
        // 0644 leaves nothing after the mask and one with 0744 leaves the owner's bit alone, so
        // both count as not executable, which is what the Windows case expects.
        const auto exec_bits = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        EXPECT_EQ((QFile(install.binary()).permissions() & exec_bits) == exec_bits, c.made_executable);
        EXPECT_TRUE(ai_engine_installed(install.ctx, "RealESRGAN"));
    }
}

TEST(AiEngineDownload, SecondDownloadReplacesFilesAndKeepsTheRest)
{
    QTemporaryDir fixtures;
    const QString served = fixtures.filePath("served.zip");
    LoopbackServer server;
    // The route is set up before the file exists, and the file is swapped between the downloads.
    // This works because the server reads it when a request comes in, not when the route is made.
    server.route("/korva_ai_engines/realesrgan-linux.zip", Route().from_file(served));
    ASSERT_TRUE(server.start());
    Install install;

    // The two archives share the executable's name but not the weights file, so one install folder
    // can show both a replaced file and one that only the first archive had.
    ASSERT_TRUE(test::make_zip(served, {text_member("realesrgan-ncnn-vulkan", "engine 1"),
                                        text_member("models/old.param", "old weights")}));
    install.download(server.base_url(), sha256_of(served));
    ASSERT_TRUE(ai_engine_installed(install.ctx, "RealESRGAN"));

    QFile::remove(served);
    ASSERT_TRUE(test::make_zip(served, {text_member("realesrgan-ncnn-vulkan", "engine 2"),
                                        text_member("models/new.param", "new weights")}));
    // The digest is worked out again because the second archive has other bytes; the first digest
    // would end in a checksum mismatch.
    install.download(server.base_url(), sha256_of(served));

    const QDir engine = QFileInfo(install.binary()).dir();
    EXPECT_EQ(read_file(install.binary()), "engine 2");
    EXPECT_EQ(read_file(engine.filePath("models/new.param")), "new weights");
    // Installing merges into the existing folder, so a file the new archive lacks stays where it
    // was.
    EXPECT_EQ(read_file(engine.filePath("models/old.param")), "old weights");
    EXPECT_TRUE(ai_engine_installed(install.ctx, "RealESRGAN"));
    EXPECT_EQ(install.view.messages().size(), 2u);
}

TEST(AiEngineDownload, FailuresAreReportedAndLeaveNoEngine)
{
    QTemporaryDir fixtures;
    const QString good = fixtures.filePath("good.zip");
    const QString with_link = fixtures.filePath("link.zip");
    ASSERT_TRUE(test::make_zip(good, {text_member("realesrgan-ncnn-vulkan", "engine")}));
    ASSERT_TRUE(test::make_zip(with_link, {text_member("realesrgan-ncnn-vulkan", "engine"),
                                           QJsonObject{{"name", "lib"}, {"symlink", "/usr/lib"}}}));
    const QByteArray good_digest = sha256_of(good);
    // Sixty-four hexadecimal digits pass the check of the digest's form and fail only when
    // compared with the file. The value "abc123" in the table is stopped earlier, by its form.
    const QByteArray wrong_digest = QByteArray(64, 'a');
    const QString archive = "/korva_ai_engines/realesrgan-linux.zip";

    LoopbackServer server;
    // The first part of the path selects how the server behaves, so a case picks its failure
    // through the service address alone. No route begins with "/gone", which gives the 404 answer.
    server.route("/good" + archive, Route().from_file(good));
    server.route("/busy" + archive, Route(503, "busy"));
    // The status is 200 but the body breaks off, so a good status alone must not count as a
    // finished download.
    server.route("/cut" + archive, Route(200, QByteArray(20000, 'z')).cut_off());
    server.route("/link" + archive, Route().from_file(with_link));
    ASSERT_TRUE(server.start());
    const QString base = server.base_url();

    // An empty last_status means the status lines are not checked. The case with a link pins that
    // archive's true digest, so the checksum passes and the refusal comes from extraction.
    const struct {
        const char* what;
        QString service;
        QByteArray digest;
        QString title;
        QString text;  // the message box; "…" at the end: starts with
        QString last_status;
    } cases[] = {
        {"wrong digest", base + "/good", wrong_digest, "AI Engine Download",
         "Download failed: the downloaded file is damaged (checksum mismatch). Please try again.",
         "❌ AI engine download failed: the downloaded file is damaged (checksum mismatch). Please try again."},
        {"digest that is no digest", base + "/good", "abc123", "AI Engine Download",
         "Download failed: the SHA-256 digest configured for realesrgan-linux.zip is not 64 hexadecimal digits "
         "(KORVA_AI_ENGINE_SHA256_LINUX)",
         ""},
        {"server answers 503", base + "/busy", good_digest, "AI Engine Download", "Server error: Server error 503",
         "❌ AI engine download failed: Server error 503"},
        {"archive missing", base + "/gone", good_digest, "AI Engine Download", "Server error: HTTP error 404",
         "❌ AI engine download failed: HTTP error 404"},
        {"transfer breaks off", base + "/cut", good_digest, "AI Engine Download", "Download failed: …",
         "❌ AI engine download failed: …"},
        {"archive with a link", base + "/link", sha256_of(with_link), "AI Engine Download",
         "Extract failed: member \"lib\" is a symbolic link",
         "❌ AI engine extract failed: member \"lib\" is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install install;
        EXPECT_FALSE(install.download(c.service, c.digest));

        const auto messages = install.view.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::Error);
        EXPECT_EQ(messages[0].title, c.title);
        // Only the fixed start is compared where the rest is the network layer's own wording:
        // chopped(1) turns "Download failed: …" into "Download failed: ".
        if (c.text.endsWith("…"))
            EXPECT_TRUE(messages[0].text.startsWith(c.text.chopped(1))) << messages[0].text.toStdString();
        else
            EXPECT_EQ(messages[0].text, c.text);
        const QStringList status = install.view.status();
        if (!c.last_status.isEmpty()) {
            // Stops the test here if no status was recorded, since last() on an empty list is
            // undefined.
            ASSERT_FALSE(status.isEmpty());
            if (c.last_status.endsWith("…"))
                EXPECT_TRUE(status.last().startsWith(c.last_status.chopped(1))) << status.last().toStdString();
            else
                EXPECT_EQ(status.last(), c.last_status);
        }
        EXPECT_FALSE(ai_engine_installed(install.ctx, "RealESRGAN"));
        // Nothing of the attempt stays: no archive, no engine folder, no engine root.
        EXPECT_EQ(test::tree_of(install.app()), QStringList());
    }
}

TEST(AiEngineDownload, NothingIsFetchedWithoutAnEngineRootOrAnArchive)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    {
        SCOPED_TRACE("engine root cannot be created");
        Install install;
        // A plain file occupies the path of the engine root, so creating a folder there fails
        // whatever rights the test runs with.
        QFile blocker(install.root());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        install.download(server.base_url(), QByteArray(64, 'a'));
        const auto messages = install.view.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(same_message(messages[0], MessageKind::Error, "AI Engine Download",
                                 "Download failed: could not create folder " + install.root()));
    }
    {
        SCOPED_TRACE("engine without an archive");
        Install install;
        // This engine name has no entry in the archive table, so the download ends before it
        // announces anything in the status.
        install.ctx.settings.upscale_ai_engine.set("Waifu2x");
        install.download(server.base_url(), QByteArray(64, 'a'));
        const auto messages = install.view.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(same_message(messages[0], MessageKind::Error, "AI Engine",
                                 "No archive mapping defined for engine: Waifu2x"));
        EXPECT_TRUE(install.view.status().isEmpty());
    }
    // Covers both blocks above, as they use the same server: each gave up before sending a
    // request.
    EXPECT_TRUE(server.requests().empty());
}

TEST(AiEngineDownload, ExecutableInASubfolderIsReportedAsInstalledButIsNot)
{
    QTemporaryDir fixtures;
    const QString zip = fixtures.filePath("nested.zip");
    // The executable lies one folder deeper than the path binary() gives, so after extraction
    // nothing exists at that path.
    ASSERT_TRUE(test::make_zip(zip, {text_member("realesrgan/realesrgan-ncnn-vulkan", "engine")}));
    LoopbackServer server;
    server.route("/korva_ai_engines/realesrgan-linux.zip", Route().from_file(zip));
    ASSERT_TRUE(server.start());
    Install install;
    install.download(server.base_url(), sha256_of(zip));

    const QStringList status = install.view.status();
    // The four lines are downloading, extracting, the chmod warning and the final success line: a
    // missing executable adds a warning but does not stop the install.
    ASSERT_EQ(status.size(), 4);
    EXPECT_EQ(status[2], "⚠️ Could not chmod AI engine binary: No such file or directory: " + install.binary());
    EXPECT_EQ(status[3], "✅ AI engine installed at: " + install.binary());
    ASSERT_EQ(install.view.messages().size(), 1u);
    EXPECT_EQ(install.view.messages()[0].text, "AI engine downloaded and installed successfully.");

    // These two calls look at the disk, so the success message shown before has no influence on
    // them.
    EXPECT_FALSE(ai_engine_installed(install.ctx, "RealESRGAN"));
    EXPECT_FALSE(ensure_ai_engine(install.ctx, "RealESRGAN"));
    EXPECT_EQ(install.view.messages().back().title, "AI Engine");
}
