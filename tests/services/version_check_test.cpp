/*
 * Runs get_latest_version() against a real local server and compares the version, the offline flag
 * and the debug lines it leaves behind. check_version() points KORVA_SERVICE_URL at a given base
 * address for a single call and gathers the three outcomes, so the tests differ mainly in the
 * routes they set up. Routes are added before start(), and base_url() is read only after it,
 * because the port is learnt there.
 */
#include "core/app_context.h"
#include "services/version_check.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace korva;
using test::LoopbackServer;
using test::Route;
using test::ScopedEnv;

namespace {

struct Check {
    QString version;
    bool offline;
    QStringList debug;
};

// Builds a fresh context and view at each call, so the offline flag or debug lines of one case
// cannot leak into the next.
Check check_version(const QString& base_url, const QString& os = "Linux")
{
    ScopedEnv service("KORVA_SERVICE_URL", base_url.toUtf8());
    AppContext ctx(os);
    test::RecordingView view;
    ctx.attach_view(&view);
    const QString version = get_latest_version(ctx);
    // The view was declared after the context and so is destroyed first; detaching it leaves the
    // context no pointer to a dead object.
    ctx.attach_view(nullptr);
    return {version, ctx.offline, view.debug()};
}

const QString LINUX_FILE = "/latest/korva_video_encoder/linux/current_version.txt";

}  // namespace

TEST(VersionCheck, EachSystemReadsItsOwnVersionFileTrimmed)
{
    LoopbackServer server;
    server.route("/latest/korva_video_encoder/windows/current_version.txt", Route(200, "2.0.0-win\r\n"));
    server.route("/latest/korva_video_encoder/macos/current_version.txt", Route(200, "  2.0.0-mac\n"));
    server.route(LINUX_FILE, Route(200, "1.2.0\n"));
    ASSERT_TRUE(server.start());

    // FreeBSD has no route of its own: it is expected to read the Linux file and so give 1.2.0.
    const struct {
        QString os;
        QString version;
    } cases[] = {{"Windows", "2.0.0-win"}, {"Darwin", "2.0.0-mac"}, {"Linux", "1.2.0"}, {"FreeBSD", "1.2.0"}};
    for (const auto& c : cases) {
        const Check result = check_version(server.base_url(), c.os);
        EXPECT_EQ(result.version, c.version) << c.os.toStdString();
        EXPECT_FALSE(result.offline);
        EXPECT_TRUE(result.debug.isEmpty());
    }
    // A trailing "/" on the base address changes nothing.
    EXPECT_EQ(check_version(server.base_url() + "/").version, "1.2.0");
    for (const auto& request : server.requests())
        EXPECT_TRUE(request.path.startsWith("/latest/")) << request.path.toStdString();
}

TEST(VersionCheck, FailuresSwitchToOfflineModeWithTheReason)
{
    const struct {
        Route answer;
        QString debug;
    } cases[] = {
        {Route(404, "missing"), "🌐 Offline mode enabled: HTTP error 404"},
        {Route(503, "busy"), "🌐 Offline mode enabled: Server error 503"},
        {Route(200, "1.2\xff\xfe"), "🌐 Offline mode enabled: the version file is not valid UTF-8 text"},
    };
    // One server; each case lives below a base address of its own.
    LoopbackServer server;
    // Case 0 is served at /case0/latest/korva_video_encoder/linux/current_version.txt and read
    // with a base address ending in /case0.
    for (size_t i = 0; i < std::size(cases); ++i)
        server.route(QStringLiteral("/case%1").arg(i) + LINUX_FILE, cases[i].answer);
    ASSERT_TRUE(server.start());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Check result = check_version(server.base_url() + QStringLiteral("/case%1").arg(i));
        EXPECT_EQ(result.version, "Unavailable (offline)");
        EXPECT_TRUE(result.offline);
        EXPECT_EQ(result.debug, QStringList{cases[i].debug});
    }
}

TEST(VersionCheck, UnreachableServiceGivesOfflineModeWithinTheTimeout)
{
    LoopbackServer silent;
    // Thirty seconds of silence is well beyond the 10 s bound below, so waiting for the server to
    // give up would fail the test.
    silent.route(LINUX_FILE, Route::silent(30));
    ASSERT_TRUE(silent.start());
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port());

    for (const QString& base : {silent.base_url(), refused}) {
        QElapsedTimer clock;
        clock.start();
        const Check result = check_version(base);
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_TRUE(result.offline);
        EXPECT_EQ(result.version, "Unavailable (offline)");
        // Ends the test here unless there is exactly one line, since the next check indexes it.
        ASSERT_EQ(result.debug.size(), 1);
        EXPECT_TRUE(result.debug[0].startsWith("🌐 Offline mode enabled: ")) << result.debug[0].toStdString();
    }
}

TEST(VersionCheck, SlowOrEndlessAnswersGiveOfflineModeWithinTheDeadline)
{
    // Gaps of 1.5 s or 0.5 s are shorter than the 2 s deadline, so a limit on idle time alone
    // would not end these answers. The first spends the deadline on its headers; the second needs
    // about 3 s for one pass of its six-byte body. The third floods instead and, with no length
    // announced, shows its size only as the bytes are counted.
    const struct {
        const char* what;
        Route answer;
        QString debug;  // "…" at the end: starts with
    } cases[] = {
        {"a byte every 1.5 s, forever", Route(200, "1.2.0\n").trickle(1.5, true).endless(),
         "🌐 Offline mode enabled: Timed out after 2000 milliseconds waiting for the server's answer"},
        {"quick headers, then a byte every 0.5 s", Route(200, "1.2.0\n").trickle(0.5).endless(),
         "🌐 Offline mode enabled: Operation timed out after …"},
        {"an endless answer", Route(200, "1.2.0\n").endless(),
         "🌐 Offline mode enabled: Network error: the answer is larger than 64 KB"},
    };
    LoopbackServer server;
    for (size_t i = 0; i < std::size(cases); ++i)
        server.route(QStringLiteral("/case%1").arg(i) + LINUX_FILE, cases[i].answer);
    ASSERT_TRUE(server.start());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        QElapsedTimer clock;
        clock.start();
        const Check result = check_version(server.base_url() + QStringLiteral("/case%1").arg(i));
        EXPECT_LT(clock.elapsed(), 10000);  // the deadline is 2 s; this only catches a hang
        EXPECT_TRUE(result.offline);
        EXPECT_EQ(result.version, "Unavailable (offline)");
        ASSERT_EQ(result.debug.size(), 1);
        const QString& expected = cases[i].debug;
        // The ellipsis is one UTF-16 unit, so chopped(1) removes just the marker and leaves the
        // prefix to match.
        if (expected.endsWith("…"))
            EXPECT_TRUE(result.debug[0].startsWith(expected.chopped(1))) << result.debug[0].toStdString();
        else
            EXPECT_EQ(result.debug[0], expected);
    }
}
