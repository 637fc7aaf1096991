#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

namespace korva {
class ChildProcess;
}

namespace korva::test {

// What the server answers for one path.
struct Route {
    Route(int status = 200, QByteArray body = {}) : status(status), body(std::move(body)) {}
    // Takes the request and answers nothing for this many seconds.
    static Route silent(double seconds)
    {
        Route r;
        r.hang = seconds;
        return r;
    }
    // Answers after this many seconds.
    Route& after(double seconds)
    {
        delay = seconds;
        return *this;
    }
    // Announces more bytes than it sends, then closes the connection.
    Route& cut_off()
    {
        truncate = true;
        return *this;
    }
    Route& redirect_to(const QString& url)
    {
        location = url;
        return *this;
    }
    Route& from_file(const QString& path)
    {
        body_file = path;
        return *this;
    }
    // Sends the body one byte at a time, `seconds` apart; with `headers_too` the
    // status line and headers as well.
    Route& trickle(double seconds, bool headers_too = false)
    {
        trickle_seconds = seconds;
        trickle_headers = headers_too;
        return *this;
    }
    // The body never ends: its bytes over and over, with no length announced.
    Route& endless()
    {
        never_ends = true;
        return *this;
    }

    int status;
    QByteArray body;
    QString body_file;
    double hang = 0;
    double delay = 0;
    bool truncate = false;
    QString location;
    double trickle_seconds = 0;
    bool trickle_headers = false;
    bool never_ends = false;
};

// A real HTTP or HTTPS (self-signed) server on 127.0.0.1, run by python3 as a child.
class LoopbackServer {
public:
    struct Request {
        QString method;
        QString path;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;
    };

    explicit LoopbackServer(bool tls = false);
    ~LoopbackServer();

    // Routes are fixed when the server starts.
    void route(const QString& path, const Route& answer);
    // Starts the server; false (with a test failure) when it cannot.
    bool start();
    // "http://127.0.0.1:PORT" or "https://…".
    QString base_url() const;
    // The HTTPS server's own certificate (PEM), which is its own authority too.
    QString certificate_file() const;
    // Every request received so far, in order.
    std::vector<Request> requests() const;

private:
    bool tls_;
    QTemporaryDir dir_;
    QList<std::pair<QString, Route>> routes_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (taken, then released).
int closed_port();

// Sets an environment variable for one scope and puts the old value back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);  // empty value: unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_;
    QByteArray old_;
    bool had_;
};

}  // namespace korva::test
