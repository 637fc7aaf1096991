/*
 * Checks the HTTP client against a small server on the same machine, whose routes can answer
 * normally, redirect, stall, trickle, break off or never end. A request can fail at two points:
 * opening it throws ServerUnavailable, while a body that goes wrong later is reported by the read
 * through its result and an error text. Routes are set up before the server starts, and tests then
 * compare messages, failure kinds and the requests the server recorded.
 */
#include "services/http_client.h"
#include "support/loopback_server.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace korva;
using test::LoopbackServer;
using test::Route;

namespace {

// The message safe_urlopen fails with, or "" when it opens.
QString open_failure(const QString& url, double timeout = 3.0)
{
    // Covers the opening alone. The response is dropped unread, so a failure in the body would not
    // show here.
    try {
        safe_urlopen(url, timeout);
        return {};
    } catch (const ServerUnavailable& e) {
        return e.message();
    }
}

}  // namespace

TEST(SafeUrlopen, ErrorStatusesBecomeServerOrHttpErrors)
{
    LoopbackServer server;
    for (int code : {400, 403, 404, 410, 500, 501, 502, 503, 504, 505})
        server.route(QStringLiteral("/status/%1").arg(code), Route(code, "error page"));
    // An error status counts even when its body breaks off.
    server.route("/status/503-broken", Route(503, "partial").cut_off());
    ASSERT_TRUE(server.start());

    // 502, 503 and 504 are reported as server errors, the other codes as HTTP errors, including
    // 500, 501 and 505. The last path has no route and gets the server's own 404.
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {"/status/400", "HTTP error 400"},          {"/status/403", "HTTP error 403"},
        {"/status/404", "HTTP error 404"},          {"/status/410", "HTTP error 410"},
        {"/status/500", "HTTP error 500"},          {"/status/501", "HTTP error 501"},
        {"/status/502", "Server error 502"},        {"/status/503", "Server error 503"},
        {"/status/504", "Server error 504"},        {"/status/505", "HTTP error 505"},
        {"/status/503-broken", "Server error 503"}, {"/unknown", "HTTP error 404"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(open_failure(server.base_url() + c.path), c.message) << c.path.toStdString();
}

TEST(SafeUrlopen, ReadsTheBodyAndFollowsRedirects)
{
    LoopbackServer server;
    server.route("/file", Route(200, "line one\nline two\n"));
    server.route("/moved", Route(302).redirect_to("/file"));
    ASSERT_TRUE(server.start());

    for (const QString path : {"/file", "/moved"}) {
        std::unique_ptr<HttpResponse> response = safe_urlopen(server.base_url() + path);
        // For the moved path this is the status of the final answer, not the 302 that led to it.
        EXPECT_EQ(response->status(), 200);
        QString error;
        EXPECT_EQ(response->read_all(&error).value_or("<failed>"), "line one\nline two\n") << error.toStdString();
        // After the end, reads keep answering "end".
        EXPECT_EQ(response->read(&error).value_or("<failed>"), QByteArray());
    }
}

TEST(SafeUrlopen, UnreachableServerIsANetworkError)
{
    // A port nobody listens on refuses the connection. The second check makes sure that a cause
    // follows the prefix.
    const QString message = open_failure(QStringLiteral("http://127.0.0.1:%1/x").arg(test::closed_port()));
    EXPECT_TRUE(message.startsWith("Network error: ")) << message.toStdString();
    EXPECT_GT(message.size(), QString("Network error: ").size());
}

TEST(SafeUrlopen, SelfSignedCertificateIsANetworkErrorAndNothingIsSent)
{
    LoopbackServer server(/*tls=*/true);
    server.route("/file", Route(200, "secret"));
    ASSERT_TRUE(server.start());

    const QString message = open_failure(server.base_url() + "/file");
    EXPECT_TRUE(message.startsWith("Network error: ")) << message.toStdString();
    EXPECT_TRUE(message.contains("certificate", Qt::CaseInsensitive)) << message.toStdString();
    // The certificate is rejected during the TLS handshake, before a request is sent, so the
    // server must have recorded none.
    EXPECT_TRUE(server.requests().empty());
}

TEST(SafeUrlopen, SilentServerCostsAtMostTheTimeout)
{
    LoopbackServer server;
    // The route is given 30 against a timeout of one second. The bound of 8 seconds is loose
    // enough for a busy machine and still well short of the silence.
    server.route("/slow", Route::silent(30));
    ASSERT_TRUE(server.start());

    QElapsedTimer clock;
    clock.start();
    const QString message = open_failure(server.base_url() + "/slow", 1.0);
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(message.contains("timed out", Qt::CaseInsensitive)) << message.toStdString();
}

TEST(SafeUrlopen, PostsTheBodyWithTheGivenHeaders)
{
    LoopbackServer server;
    server.route("/api/log", Route(201, "ok"));
    ASSERT_TRUE(server.start());

    HttpRequest request;
    request.url = server.base_url() + "/api/log";
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray("{\"a\": 1}") + QByteArray(3000, 'x');  // big enough for curl to ask "Expect"
    EXPECT_EQ(safe_urlopen(request, 3.0)->status(), 201);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/log");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // curl would add this header by itself for a large body and hold the body back for a go-ahead.
    // It must be absent, so that servers that never give one cause no delay.
    EXPECT_EQ(requests[0].header("Expect"), QByteArray());
    EXPECT_EQ(requests[0].body, request.body);
}

TEST(SafeUrlopen, BodyThatBreaksOffFailsTheRead)
{
    LoopbackServer server;
    server.route("/cut", Route(200, QByteArray(5000, 'z')).cut_off());
    ASSERT_TRUE(server.start());

    // Opening succeeds because the status and headers arrive whole. The break shows only in the
    // read, which must give no value instead of a shortened body.
    std::unique_ptr<HttpResponse> response = safe_urlopen(server.base_url() + "/cut");
    QString error;
    EXPECT_FALSE(response->read_all(&error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

namespace {

// The result of a request in one shape, so that failures in opening and in reading can be compared
// by the same table.
struct Outcome {
    QString message;  // empty: the whole answer arrived
    HttpFailure kind = HttpFailure::None;
    QByteArray body;
};

// Opens and reads the whole answer, however it fails.
Outcome fetch(const QString& url, const RequestLimits& limits)
{
    HttpRequest request;
    request.url = url;
    // A failure while opening arrives as an exception with its own kind. One while reading leaves
    // a missing value, and the kind is then asked of the response. Any partial body is dropped in
    // both cases.
    try {
        std::unique_ptr<HttpResponse> response = safe_urlopen(request, limits);
        QString error;
        const std::optional<QByteArray> body = response->read_all(&error);
        if (!body)
            return {error, response->failure(), {}};
        return {{}, HttpFailure::None, *body};
    } catch (const ServerUnavailable& e) {
        return {e.message(), e.kind(), {}};
    }
}

// Leaves the wait for the headers as the deadline under test. The total is set to 0, which means
// no overall limit, not an immediate timeout.
RequestLimits headers_within(qint64 ms)
{
    RequestLimits limits;
    limits.total_ms = 0;
    limits.headers_ms = ms;
    return limits;
}

// Fails a transfer that stays below the given rate for the given time. The total is off, and the
// cap is raised to 1 MiB so that a body of 100000 bytes meets the speed rule and not the size
// limit.
RequestLimits at_least_per_second(long bytes, long seconds)
{
    RequestLimits limits;
    limits.total_ms = 0;
    limits.low_speed_bytes = bytes;
    limits.low_speed_seconds = seconds;
    limits.max_body_bytes = 1 << 20;
    return limits;
}

}  // namespace

TEST(SafeUrlopen, TricklingOrSilentServersMeetTheRequestsOwnDeadlines)
{
    LoopbackServer server;
    server.route("/trickle-all", Route(200, "1.2.0\n").trickle(0.5, true).endless());
    server.route("/trickle-body", Route(200, "1.2.0\n").trickle(0.5).endless());
    server.route("/silent", Route::silent(60));
    server.route("/slow-body", Route(200, QByteArray(100000, 's')).trickle(0.2));
    ASSERT_TRUE(server.start());

    // A path, the limits to request it with, and the failure that must follow. The same trickling
    // path appears twice, to show that the total and the header deadline each end it.
    const struct {
        const char* path;
        RequestLimits limits;
        HttpFailure kind;
        QString message;  // "…" at the end: starts with
    } cases[] = {
        // Every byte arrives well within the per-byte waits of old: only a total ends these.
        {"/trickle-all", RequestLimits::total(1.5), HttpFailure::TimedOut,
         "Timed out after 1500 milliseconds waiting for the server's answer"},
        {"/trickle-body", RequestLimits::total(1.5), HttpFailure::TimedOut, "Operation timed out after …"},
        {"/silent", headers_within(1000), HttpFailure::TimedOut,
         "Timed out after 1000 milliseconds waiting for the server's answer"},
        {"/trickle-all", headers_within(1000), HttpFailure::TimedOut,
         "Timed out after 1000 milliseconds waiting for the server's answer"},
        {"/slow-body", at_least_per_second(1024, 2), HttpFailure::TooSlow,
         "the transfer is too slow (less than 1 KB/s for 2 seconds)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = fetch(server.base_url() + c.path, c.limits);
        EXPECT_LT(clock.elapsed(), 10000);  // the limits are a few seconds; this only catches a hang
        EXPECT_EQ(outcome.kind, c.kind);
        // The ellipsis is a single character and is chopped off to leave the prefix. curl goes on
        // with measured times and byte counts, which differ from run to run.
        if (c.message.endsWith("…"))
            EXPECT_TRUE(outcome.message.startsWith(c.message.chopped(1))) << outcome.message.toStdString();
        else
            EXPECT_EQ(outcome.message, c.message);
    }
}

TEST(SafeUrlopen, AnswersBeyondTheirCapAreNetworkFailures)
{
    LoopbackServer server;
    server.route("/endless", Route(200, "more ").endless());
    // One byte over the cap of 64 * 1024 = 65536, while the next route is exactly at it. The pair
    // pins the boundary: 65537 bytes fail and 65536 pass.
    server.route("/announced", Route(200, QByteArray(64 * 1024 + 1, 'b')));
    server.route("/exactly", Route(200, QByteArray(64 * 1024, 'c')));
    ASSERT_TRUE(server.start());

    const QString too_large = "Network error: the answer is larger than 64 KB";
    for (const char* path : {"/endless", "/announced"}) {
        SCOPED_TRACE(path);
        // Thirty seconds is ample for 64 KB on a local connection, so the endless answer must be
        // ended by the cap and not by the clock.
        const Outcome outcome = fetch(server.base_url() + path, RequestLimits::total(30));
        EXPECT_EQ(outcome.kind, HttpFailure::TooLarge);
        EXPECT_EQ(outcome.message, too_large);
    }
    const Outcome exact = fetch(server.base_url() + "/exactly", RequestLimits::total(30));
    EXPECT_TRUE(exact.message.isEmpty()) << exact.message.toStdString();
    // The size is checked too, since a body cut at the cap without an error would otherwise pass.
    EXPECT_EQ(exact.body.size(), 64 * 1024);
}
