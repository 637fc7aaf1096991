// The engine download against a service that publishes each archive's digest
// beside it, and against services that misbehave in every way a download can.
#include "media/child_process.h"
#include "services/http_client.h"
#include "upscale/engine_install.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <iostream>

using namespace korva;
using test::Install;
using test::LoopbackServer;
using test::Route;
using test::ScopedEnv;
using test::sha256_of;
using test::text_member;

namespace {

// The tests put ".sha256" behind this path to reach the digest, and a prefix such as "/wrong" or
// "/case3" before it, so that one server can hold several scenarios side by side.
const QString ARCHIVE_PATH = "/korva_ai_engines/realesrgan-linux.zip";

// True when this build pins the Linux archive's digest, so the published one never counts.
bool build_pins_the_digest()
{
    // Overridden for the length of this call, so that the answer tells what the build holds and
    // not what somebody set in the environment.
    ScopedEnv unset("KORVA_AI_ENGINE_SHA256_LINUX", QByteArray());
    QString why;
    // Only the presence of a pin matters here; the explanation in `why` is dropped.
    return ai_engine_pinned_sha256("realesrgan-linux.zip", &why).has_value();
}

// An archive whose engine is the stand-in, which really upscales images.
QString make_engine_archive(const QString& folder)
{
    // The caller owns the folder, and its QTemporaryDir has to outlive the server that hands out
    // this file.
    const QString zip = QDir(folder).filePath("realesrgan-linux.zip");
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so do
    // not compile in a function that returns one.
    EXPECT_TRUE(
        test::make_zip(zip, {QJsonObject{{"name", "realesrgan-ncnn-vulkan"}, {"file", test::helper("fake_realesrgan")}},
                             text_member("models/realesrgan-x4plus.param", "weights")}));
    return zip;
}

// Runs the installed engine on one small image; true when it came out doubled.
bool engine_upscales(const QString& binary, const QString& work)
{
    // ffmpeg does not create missing folders for its output, so both are made before anything
    // runs.
    QDir().mkpath(work + "/in");
    QDir().mkpath(work + "/out");
    // One frame of 8x6 pixels. With "-s 2" below, the engine has to turn it into 16x12, which
    // ffprobe then prints as "16,12".
    const ChildResult frame = run_child(test::ffmpeg(), {"-v", "error", "-f", "lavfi", "-i", "color=red:s=8x6",
                                                         "-frames:v", "1", work + "/in/frame_000001.png"});
    // False here means that the input could not be made; the engine has not been started yet.
    if (!frame.ok())
        return false;
    const ChildResult run =
        run_child(binary, {"-i", work + "/in", "-o", work + "/out", "-s", "2", "-n", "realesrgan-x4plus"});
    if (!run.ok())
        return false;
    // The exit state needs no check of its own: if the output picture is missing or unreadable,
    // the printed text cannot be "16,12".
    const ChildResult size = run_child(test::ffprobe(), {"-v", "error", "-show_entries", "stream=width,height", "-of",
                                                         "csv=p=0", work + "/out/frame_000001.png"});
    return size.output.trimmed() == "16,12";
}

// Short limits, so the misbehaving services are found out quickly.
EngineDownloadLimits quick_limits()
{
    // Fields not set below keep their defaults. The expected messages of the failure test quote
    // these numbers, so change both together.
    EngineDownloadLimits limits;
    // Quoted as "Timed out after 2000 milliseconds" when a service is silent or trickles its
    // digest.
    limits.answer_ms = 2000;
    limits.slow_seconds = 2;
    // Far above the 20 seconds the failure test accepts, so a case that ended only through this
    // limit would fail there.
    limits.total_ms = 60000;
    // 1 << 20 is 1048576 bytes, which the message calls 1 MB.
    limits.max_archive_bytes = 1 << 20;
    return limits;
}

}  // namespace

TEST(PublishedDigest, ReadsSha256sumLinesOnly)
{
    const QByteArray hex(64, 'a');
    // 16 + 48 = 64 digits, so the length is right and only the case differs; the parser has to
    // return them in lower case.
    const QByteArray upper = "ABCDEF0123456789" + QByteArray(48, 'F');
    // The rule behind the rows: exactly 64 hex digits, alone or followed by white space and a file
    // name, with blanks around them ignored. 63 or 65 digits, a "g" among them or an "x" stuck to
    // the end give nullopt. So do two complete lines, as nothing tells which one is meant. The
    // file name is not compared, since the parser is handed only the text.
    const struct {
        QByteArray text;
        std::optional<QByteArray> digest;
    } cases[] = {
        {hex, hex},
        {hex + "\n", hex},
        {hex + "  realesrgan-linux.zip\n", hex},
        {hex + " *realesrgan-linux.zip\r\n", hex},
        {hex + "\tdist/realesrgan-linux.zip", hex},
        {"  " + hex + "  \n\n", hex},
        {upper, upper.toLower()},
        {QByteArray(63, 'a'), std::nullopt},
        {QByteArray(65, 'a'), std::nullopt},
        {hex + "x", std::nullopt},
        {hex.left(63) + "g", std::nullopt},
        {hex + "  a.zip\n" + hex + "  b.zip\n", std::nullopt},
        {"", std::nullopt},
        {"<html>not found</html>", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_published_sha256(c.text), c.digest) << c.text.toStdString();
}

TEST(PublishedDigest, AnArchiveThatMatchesIsInstalledAndItsEngineRuns)
{
    // With a pin in the build the published digest is not requested, and the two requests expected
    // below would not happen.
    if (build_pins_the_digest())
        GTEST_SKIP() << "this build pins the Linux archive's digest";
    QTemporaryDir fixtures;
    const QString zip = make_engine_archive(fixtures.path());
    LoopbackServer server;
    server.route(ARCHIVE_PATH, Route().from_file(zip));
    // The form sha256sum writes: the digest, two blanks and the file name.
    server.route(ARCHIVE_PATH + ".sha256", Route(200, sha256_of(zip) + "  realesrgan-linux.zip\n"));
    ASSERT_TRUE(server.start());

    Install install;
    EXPECT_TRUE(install.download_published(server.base_url()));
    const auto requests = server.requests();
    // ASSERT, because the next lines index into the list and would read past its end if a request
    // were missing.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, ARCHIVE_PATH + ".sha256");  // the digest first
    EXPECT_EQ(requests[1].path, ARCHIVE_PATH);
    ASSERT_EQ(install.view.messages().size(), 1u);
    EXPECT_EQ(install.view.messages()[0].text, "AI engine downloaded and installed successfully.");
    // The whole tree is compared, so an archive or a temporary file left behind in the root would
    // fail the test as well.
    EXPECT_EQ(test::tree_of(install.root()), (QStringList{"RealESRGAN", "RealESRGAN/linux", "RealESRGAN/linux/models",
                                                          "RealESRGAN/linux/models/realesrgan-x4plus.param",
                                                          "RealESRGAN/linux/realesrgan-ncnn-vulkan"}));
    // ASSERT, as there is no point in starting an engine that was not recognised as installed.
    ASSERT_TRUE(ai_engine_installed(install.ctx, "RealESRGAN"));
    // Looking at the files is not enough: this also shows that the unpacked engine may be executed
    // and finds its way through a real job.
    EXPECT_TRUE(engine_upscales(install.binary(), install.dir.filePath("work")));
}

// No skip is needed here, unlike in the tests around it: download() is handed the pin directly, so
// the result does not depend on what the build pins.
TEST(PublishedDigest, PinnedDigestWinsOverThePublishedOne)
{
    QTemporaryDir fixtures;
    const QString zip = make_engine_archive(fixtures.path());
    LoopbackServer server;
    // Both prefixes serve the same good archive. Only the digests beside it differ: 64 times "b"
    // under /wrong, the real one under /right.
    server.route("/wrong" + ARCHIVE_PATH, Route().from_file(zip));
    server.route("/wrong" + ARCHIVE_PATH + ".sha256", Route(200, QByteArray(64, 'b')));
    server.route("/right" + ARCHIVE_PATH, Route().from_file(zip));
    server.route("/right" + ARCHIVE_PATH + ".sha256", Route(200, sha256_of(zip)));
    ASSERT_TRUE(server.start());
    {
        SCOPED_TRACE("a wrong published digest does not matter");
        // Each block has its own Install, so messages and files of one scenario cannot be mistaken
        // for those of the next.
        Install install;
        EXPECT_TRUE(install.download(server.base_url() + "/wrong", sha256_of(zip)));
        EXPECT_TRUE(ai_engine_installed(install.ctx, "RealESRGAN"));
    }
    {
        SCOPED_TRACE("a right published digest does not overrule a pin");
        Install install;
        // The pin of 64 times "c" does not fit the archive although the published digest does, so
        // success here would mean that the server had overruled the pin.
        EXPECT_FALSE(install.download(server.base_url() + "/right", QByteArray(64, 'c')));
        ASSERT_EQ(install.view.messages().size(), 1u);
        EXPECT_EQ(install.view.messages()[0].text,
                  "Download failed: the downloaded file is damaged (checksum mismatch). Please try again.");
        EXPECT_EQ(test::tree_of(install.app()), QStringList());
    }
    // With a pin, the published digest is never asked for.
    for (const auto& r : server.requests())
        EXPECT_FALSE(r.path.endsWith(".sha256")) << r.path.toStdString();
}

TEST(PublishedDigest, EveryFailureIsToldPlainlyEndsInTimeAndLeavesNothing)
{
    if (build_pins_the_digest())
        GTEST_SKIP() << "this build pins the Linux archive's digest";
    QTemporaryDir fixtures;
    const QString zip = make_engine_archive(fixtures.path());
    // The true digest. The rows that test the archive publish it, so that they get past the digest
    // and fail for the reason they name.
    const QByteArray digest = sha256_of(zip);
    const QByteArray big(300000, 'q');  // more than a second of trickling at 1 KB/s

    // Each row describes one service by its two answers. The first six go wrong at the digest
    // while their archive is good; the last four publish the right digest and go wrong at the
    // archive.
    const struct {
        const char* what;
        // The endless and the trickled digest both carry the right value, so it is only the way
        // they are delivered that makes them fail.
        Route digest_answer;
        // The oversized archive has 2 << 20 = 2097152 bytes, twice what quick_limits() allows.
        Route archive_answer;
        // The full message box text. It has to contain ": ", because the status line expected
        // further down is derived from what follows it.
        QString text;
    } cases[] = {
        {"no digest published", Route(404, "not found"), Route().from_file(zip),
         "Download failed: the server did not publish a checksum for realesrgan-linux.zip."},
        {"a wrong digest", Route(200, QByteArray(64, 'e') + "  realesrgan-linux.zip\n"), Route().from_file(zip),
         "Download failed: the downloaded file is damaged (checksum mismatch). Please try again."},
        {"a digest that is no digest", Route(200, "<html>moved</html>"), Route().from_file(zip),
         "Download failed: the server published an invalid checksum for realesrgan-linux.zip."},
        {"an endless digest", Route(200, digest).endless(), Route().from_file(zip),
         "Download failed: the server published an invalid checksum for realesrgan-linux.zip."},
        {"a digest trickled a byte a second", Route(200, digest).trickle(1.0, true), Route().from_file(zip),
         "Server error: Timed out after 2000 milliseconds waiting for the server's answer"},
        {"the digest service is down", Route(503, "busy"), Route().from_file(zip), "Server error: Server error 503"},
        {"an archive trickled a byte a second", Route(200, digest), Route(200, big).trickle(1.0),
         "Download failed: the connection is too slow (less than 1 KB/s for 2 seconds). Please try again later."},
        {"an archive that never answers", Route(200, digest), Route::silent(60),
         "Server error: Timed out after 2000 milliseconds waiting for the server's answer"},
        {"an endless archive", Route(200, digest), Route(200, "endless zip ").endless(),
         "Download failed: the file is larger than 1 MB."},
        {"an archive larger than announced", Route(200, digest), Route(200, QByteArray(2 << 20, 'z')),
         "Download failed: the file is larger than 1 MB."},
    };
    LoopbackServer server;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The row number becomes the prefix: row 3 publishes its digest at
        // /case3/korva_ai_engines/realesrgan-linux.zip.sha256. The loop below has to build the
        // same prefix.
        const QString base = QStringLiteral("/case%1").arg(i);
        server.route(base + ARCHIVE_PATH + ".sha256", cases[i].digest_answer);
        server.route(base + ARCHIVE_PATH, cases[i].archive_answer);
    }
    ASSERT_TRUE(server.start());

    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        Install install;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(install.download_published(server.base_url() + QStringLiteral("/case%1").arg(i), quick_limits()));
        const qint64 elapsed = clock.elapsed();
        std::cout << c.what << ": " << elapsed << " ms\n";
        EXPECT_LT(elapsed, 20000);  // the limits are a few seconds; this only catches a hang

        const auto messages = install.view.messages();
        // Exactly one message: a failure must neither pass silently nor be told twice.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::Error);
        EXPECT_EQ(messages[0].title, "AI Engine Download");
        EXPECT_EQ(messages[0].text, c.text);
        // Cuts after the first ": ", and + 2 skips the colon and the blank. "Server error: Server
        // error 503" leaves "Server error 503", which the status line shows behind its own prefix.
        const QString reason = c.text.mid(c.text.indexOf(": ") + 2);
        EXPECT_EQ(install.view.status().last(), "❌ AI engine download failed: " + reason);
        // Neither a partial archive nor an empty engine folder may remain.
        EXPECT_EQ(test::tree_of(install.app()), QStringList());
    }
}

TEST(PublishedDigest, SecureServiceIsCheckedAndNeverDowngraded)
{
    if (build_pins_the_digest())
        GTEST_SKIP() << "this build pins the Linux archive's digest";
    QTemporaryDir fixtures;
    const QString zip = make_engine_archive(fixtures.path());
    // The insecure target of the redirect. It offers a matching digest, so a client that followed
    // the redirect would succeed and the test would notice.
    LoopbackServer plain;
    plain.route(ARCHIVE_PATH + ".sha256", Route(200, sha256_of(zip)));
    plain.route(ARCHIVE_PATH, Route().from_file(zip));
    ASSERT_TRUE(plain.start());
    LoopbackServer secure(/*tls=*/true);
    secure.route("/ok" + ARCHIVE_PATH + ".sha256", Route(200, sha256_of(zip)));
    secure.route("/ok" + ARCHIVE_PATH, Route().from_file(zip));
    secure.route("/downgrade" + ARCHIVE_PATH + ".sha256",
                 Route(302).redirect_to(plain.base_url() + ARCHIVE_PATH + ".sha256"));
    secure.route("/downgrade" + ARCHIVE_PATH, Route().from_file(zip));
    ASSERT_TRUE(secure.start());

    {
        SCOPED_TRACE("a certificate nobody vouches for");
        Install install;
        // Has to run before set_trusted_authorities() below, while the server's own certificate is
        // still unknown. Archive and digest are good, so only the certificate can make this fail.
        EXPECT_FALSE(install.download_published(secure.base_url() + "/ok"));
        ASSERT_EQ(install.view.messages().size(), 1u);
        // Only the beginning is compared, as the detail behind it depends on the TLS error; the
        // whole text is printed if the check fails.
        EXPECT_TRUE(install.view.messages()[0].text.startsWith("Server error: Network error: "))
            << install.view.messages()[0].text.toStdString();
        EXPECT_EQ(test::tree_of(install.app()), QStringList());
    }
    // Applies to both blocks that follow, because it is set through a free function and not on an
    // Install.
    set_trusted_authorities(secure.certificate_file());
    {
        SCOPED_TRACE("a trusted certificate");
        Install install;
        EXPECT_TRUE(install.download_published(secure.base_url() + "/ok"));
        EXPECT_TRUE(ai_engine_installed(install.ctx, "RealESRGAN"));
    }
    {
        SCOPED_TRACE("a digest redirected to a plain address");
        Install install;
        // The certificate is still trusted at this point, so the refusal comes from the redirect
        // alone.
        EXPECT_FALSE(install.download_published(secure.base_url() + "/downgrade"));
        ASSERT_EQ(install.view.messages().size(), 1u);
        EXPECT_EQ(install.view.messages()[0].text,
                  "Server error: Network error: the secure address was redirected to an insecure one");
        EXPECT_EQ(test::tree_of(install.app()), QStringList());
    }
    // Takes the test's authority back, so that later tests in this process do not start with it.
    set_trusted_authorities(QString());
    // The redirect has to be refused before a request goes out, and not just after the insecure
    // answer has arrived.
    EXPECT_TRUE(plain.requests().empty());
}
