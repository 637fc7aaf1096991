#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace korva {

// What went wrong with a request, for callers that word it for the user.
enum class HttpFailure {
    None,
    Status,       // the server answered with an error status
    Unreachable,  // no connection: name look-up, refused, secure connection, connect time-out
    TimedOut,     // the request's deadline passed
    TooSlow,      // the transfer stayed below the lowest speed allowed
    TooLarge,     // the answer is larger than the request allows
    Cancelled,    // the caller's cancel flag was raised
    Other,
};

// The one error kind of requests to the vendor web service. Its message is what
// the user or the debug log sees: "Server error 503", "HTTP error 404",
// "Network error: …", or the failure's own text.
class ServerUnavailable : public std::runtime_error {
public:
    explicit ServerUnavailable(const QString& message, HttpFailure kind = HttpFailure::Other, int status = 0);
    QString message() const { return message_; }
    HttpFailure kind() const { return kind_; }
    // The error status the server answered with, or 0.
    int status() const { return status_; }

private:
    QString message_;
    HttpFailure kind_;
    int status_;
};

struct HttpRequest {
    QString url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// The most an answer to a short request may hold (version text, usage answer,
// published digest).
constexpr qint64 SMALL_ANSWER_BYTES = 64 * 1024;

// How far one request may go. Every bound is kept by the HTTP library itself and
// counts from the request's start; none is reset by bytes that trickle in.
struct RequestLimits {
    // The whole request, up to the last byte of the answer; 0: no overall deadline.
    qint64 total_ms = 3000;
    // Connecting, including the secure handshake; 0: the overall deadline alone.
    qint64 connect_ms = 0;
    // Connecting and receiving the answer's headers; 0: no bound of its own.
    qint64 headers_ms = 0;
    // The transfer fails when fewer than `low_speed_bytes` a second arrive over
    // `low_speed_seconds`; 0: no such check.
    long low_speed_bytes = 0;
    long low_speed_seconds = 0;
    // The most the answer's body may hold; more is a failure (HttpFailure::TooLarge).
    qint64 max_body_bytes = SMALL_ANSWER_BYTES;
    // Raised by another thread to give the request up; heard within a quarter second.
    const std::atomic<bool>* cancel = nullptr;

    // A short request: `seconds` in total, a small answer.
    static RequestLimits total(double seconds);
};

// A size in whole units for messages: "64 KB", "4 GB", "1500 bytes".
QString whole_size_text(qint64 bytes);

// An open response: the status line and headers have arrived, the body is read
// piece by piece. Use and destroy on the thread that opened it.
class HttpResponse {
public:
    struct Impl;
    explicit HttpResponse(std::unique_ptr<Impl> impl);
    ~HttpResponse();
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    int status() const;
    // The body's length as the server announced it, or -1.
    qint64 expected_size() const;

    // The next piece of the body, or an empty array once the body has ended.
    // Nothing (and `error` set) when the transfer breaks off or outruns the
    // request's limits; failure() then tells which.
    std::optional<QByteArray> read(QString* error);
    // The rest of the body.
    std::optional<QByteArray> read_all(QString* error);
    HttpFailure failure() const;

    // Drops the connection; also done by the destructor.
    void close();

private:
    std::unique_ptr<Impl> impl_;
};

// Opens `request` and returns once the response's headers have arrived. HTTPS
// certificates are checked against the trusted authorities, and a secure address
// is never redirected to a plain one. Throws ServerUnavailable on any failure; an
// error status is reported before a network failure.
std::unique_ptr<HttpResponse> safe_urlopen(const HttpRequest& request, const RequestLimits& limits);
// A short request of `timeout_seconds` in total with a small answer.
std::unique_ptr<HttpResponse> safe_urlopen(const HttpRequest& request, double timeout_seconds = 3.0);
std::unique_ptr<HttpResponse> safe_urlopen(const QString& url, double timeout_seconds = 3.0);

// Trusts only the authorities in the PEM file `path` for every later request (a
// service with an authority of its own); an empty path restores the system's.
void set_trusted_authorities(const QString& path);

// Sets up the HTTP library once per process. Called by the entry point before any
// thread starts; safe_urlopen calls it too.
void http_global_init();

// A background user of the network holds one of these while it talks to the
// server, so the program's exit knows whether the library may be torn down.
class NetworkUse {
public:
    // Nothing once the program has begun to end.
    static std::optional<NetworkUse> acquire();
    NetworkUse(NetworkUse&& other) noexcept;
    NetworkUse& operator=(NetworkUse&&) = delete;
    ~NetworkUse();

private:
    NetworkUse() = default;
    bool active_ = true;
};

// Called once when the program ends. Tears the HTTP library down and returns true
// when no background user is busy; returns false while one still is: the caller
// then ends the process at once instead of running the libraries' exit clean-up
// under that user's feet.
bool http_release_at_exit();

}  // namespace korva
