#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace korva {

// The one error kind of requests to the vendor web service. Its message is what
// the user or the debug log sees: "Server error 503", "HTTP error 404",
// "Network error: …", or the failure's own text.
class ServerUnavailable : public std::runtime_error {
public:
    explicit ServerUnavailable(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

struct HttpRequest {
    QString url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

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

    // The next piece of the body, or an empty array once the body has ended.
    // Nothing (and `error` set) when the transfer breaks off or stalls longer
    // than the time-out.
    std::optional<QByteArray> read(QString* error);
    // The rest of the body.
    std::optional<QByteArray> read_all(QString* error);

    // Drops the connection; also done by the destructor.
    void close();

private:
    std::unique_ptr<Impl> impl_;
};

// Opens `request` and returns once the response's headers have arrived. HTTPS
// certificates are checked against the system's trusted authorities. The time-out
// bounds every wait for the network (connecting, the answer, each piece of the
// body), not the whole transfer. Throws ServerUnavailable on any failure; an
// error status is reported before a network failure.
std::unique_ptr<HttpResponse> safe_urlopen(const HttpRequest& request, double timeout_seconds = 3.0);
std::unique_ptr<HttpResponse> safe_urlopen(const QString& url, double timeout_seconds = 3.0);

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
