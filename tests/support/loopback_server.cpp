/*
 * Turns the routes into a JSON file, runs a Python server on it and reads back the requests that
 * were logged. route() only collects; start() writes the bodies, an optional certificate and the
 * configuration to the temporary folder, launches the child and waits for the line with its port,
 * which base_url() then uses. Requests come back through a log in the same folder, which
 * requests() reads afresh at each call. Tests also get an unused port here, and environment
 * variables that are put back at scope end.
 */
#include "support/loopback_server.h"

#include "media/child_process.h"
#include "support/zip_builder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korva::test {

// Names match without regard to case, as in HTTP; the first match wins when a header is repeated,
// and an absent one gives an empty value.
QByteArray LoopbackServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LoopbackServer::LoopbackServer(bool tls) : tls_(tls)
{
    // Loopback requests must never go through a proxy of the machine.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        qunsetenv(name);
}

// Defined here because the header only forward-declares ChildProcess, and unique_ptr needs the
// complete type to delete it.
LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::route(const QString& path, const Route& answer)
{
    routes_.append({path, answer});
}

// The address is given as a subject alternative name because TLS clients look for an IP address
// there.
static bool make_certificate(const QString& cert, const QString& key)
{
    const ChildResult r = run_child(QStringLiteral("openssl"),
                                    {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                     "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                                     "-addext", "subjectAltName=IP:127.0.0.1"});
    return r.ok();
}

bool LoopbackServer::start()
{
    if (!dir_.isValid()) {
        ADD_FAILURE() << "no temporary folder";
        return false;
    }
    QJsonObject routes;
    int n = 0;
    for (const auto& [path, r] : routes_) {
        QJsonObject o{{"status", r.status}};
        QString body_file = r.body_file;
        // Only inline bodies get a numbered file, body_1 and so on; a route with its own body_file
        // is passed on by path.
        if (body_file.isEmpty()) {
            // Bodies travel as files, so any bytes arrive unchanged.
            body_file = dir_.filePath(QStringLiteral("body_%1").arg(++n));
            QFile body(body_file);
            if (!body.open(QIODevice::WriteOnly) || body.write(r.body) != r.body.size()) {
                ADD_FAILURE() << "could not write a response body";
                return false;
            }
        }
        o["body_file"] = body_file;
        if (r.hang > 0)
            o["hang"] = r.hang;
        if (r.delay > 0)
            o["delay"] = r.delay;
        if (r.truncate)
            o["truncate"] = true;
        if (!r.location.isEmpty())
            o["location"] = r.location;
        if (r.trickle_seconds > 0)
            o["trickle"] = r.trickle_seconds;
        if (r.trickle_headers)
            o["trickle_headers"] = true;
        if (r.never_ends)
            o["endless"] = true;
        // A path routed twice keeps its last answer, since the key is replaced.
        routes[path] = o;
    }
    QJsonObject config{{"log", dir_.filePath("requests.jsonl")},
                       {"errors", dir_.filePath("errors.log")},
                       {"routes", routes}};
    if (tls_) {
        const QString cert = certificate_file();
        const QString key = dir_.filePath("key.pem");
        if (!make_certificate(cert, key)) {
            ADD_FAILURE() << "openssl could not make a certificate";
            return false;
        }
        config["tls"] = QJsonObject{{"cert", cert}, {"key", key}};
    }
    QFile file(dir_.filePath("config.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(config).toJson()) < 0) {
        ADD_FAILURE() << "could not write the server's configuration";
        return false;
    }
    // Closing flushes the buffer, so the child finds the whole configuration.
    file.close();

    process_ = std::make_unique<ChildProcess>(QStringLiteral(KORVA_TEST_PYTHON),
                                              QStringList{support_script("loopback_server.py"), file.fileName()});
    if (!process_->start()) {
        ADD_FAILURE() << "python3 did not start: " << process_->error_string().toStdString();
        return false;
    }
    const std::optional<QString> line = process_->read_line();
    if (!line || !line->startsWith(QLatin1String("PORT "))) {
        QFile errors(dir_.filePath("errors.log"));
        errors.open(QIODevice::ReadOnly);
        ADD_FAILURE() << "the server did not start: " << line.value_or(QString()).toStdString() << "\n"
                      << errors.readAll().toStdString();
        return false;
    }
    // The configuration names no port, so the child reports the one it uses: "PORT 40123" gives
    // 40123 once the five leading characters are dropped.
    port_ = line->mid(5).trimmed().toInt();
    return port_ > 0;
}

QString LoopbackServer::base_url() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(port_);
}

QString LoopbackServer::certificate_file() const
{
    return dir_.filePath("cert.pem");
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    std::vector<Request> result;
    QFile log(dir_.filePath("requests.jsonl"));
    // Without a readable log the result is empty, not a test failure.
    if (!log.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        Request r;
        r.method = o["method"].toString();
        r.path = o["path"].toString();
        for (const QJsonValue& h : o["headers"].toArray())
            r.headers.append({h[0].toString().toUtf8(), h[1].toString().toUtf8()});
        // Bodies are base64 in the log because JSON text cannot hold arbitrary bytes.
        r.body = QByteArray::fromBase64(o["body"].toString().toLatin1());
        result.push_back(r);
    }
    return result;
}

// The zeroed port in the address asks the kernel for a free one, and getsockname() then tells
// which. The socket is bound but never listens. The result is 0 when either call fails.
int closed_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The old value is read before the change, and had_ is kept apart because qgetenv() gives an empty
// array both for an unset variable and for an empty one.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        qputenv(name_.constData(), old_);
    else
        qunsetenv(name_.constData());
}

}  // namespace korva::test
