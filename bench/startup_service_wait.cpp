// How long the window program's start-up waits on the vendor web service when
// the service misbehaves. Starts the real program (offscreen) against a loopback
// service and times the moment its start-up ends (the encoder check's last debug
// line) against a service that is not there at all; the difference is the time
// spent waiting on the service, which must stay within 2.5 s.
//   build/bench/startup_service_wait [ROUNDS]
#include "media/child_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace korva;

namespace {

const QString VERSION_FILE = "/latest/korva_video_encoder/linux/current_version.txt";
const QString USAGE = "/api/log_usage.php";

struct Scenario {
    const char* name;
    QJsonObject version;  // routes of the loopback server's configuration
    QJsonObject usage;
};

// The loopback server of the tests, run as it is.
class Service {
public:
    bool start(const QTemporaryDir& dir, const std::vector<Scenario>& scenarios)
    {
        QJsonObject routes;
        for (size_t i = 0; i < scenarios.size(); ++i) {
            const QString base = QStringLiteral("/s%1").arg(i);
            routes[base + VERSION_FILE] = scenarios[i].version;
            routes[base + USAGE] = scenarios[i].usage;
        }
        const QJsonObject config{{"log", dir.filePath("requests.jsonl")},
                                 {"errors", dir.filePath("errors.log")},
                                 {"routes", routes}};
        QFile file(dir.filePath("service.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(config).toJson()) < 0)
            return false;
        file.close();
        process_ = std::make_unique<ChildProcess>(QStringLiteral("python3"),
                                                  QStringList{QStringLiteral(KORVA_BENCH_SERVER), file.fileName()});
        if (!process_->start())
            return false;
        const std::optional<QString> line = process_->read_line();
        if (!line || !line->startsWith(QLatin1String("PORT ")))
            return false;
        port_ = line->mid(5).trimmed().toInt();
        return port_ > 0;
    }
    QString url(size_t scenario) const { return QStringLiteral("http://127.0.0.1:%1/s%2").arg(port_).arg(scenario); }

private:
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// Milliseconds from the program's start to the end of its start-up; -1 when it never got there.
double time_to_window(const QString& service_url)
{
    qputenv("KORVA_SERVICE_URL", service_url.toUtf8());
    ChildOptions options;
    options.timeout_ms = 60000;
    ChildProcess program(QDir(QStringLiteral(KORVA_BENCH_BIN_DIR)).filePath("korva-encoder"), {}, options);
    QElapsedTimer clock;
    clock.start();
    if (!program.start())
        return -1;
    double ms = -1;
    while (const std::optional<QString> line = program.read_line()) {
        if (line->contains(QLatin1String("Encoder detection complete."))) {
            ms = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    program.kill();
    program.wait();
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// A port on 127.0.0.1 where nothing listens (taken, then released).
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

QJsonObject answer(const QString& body, const QJsonObject& extra = {})
{
    QJsonObject route{{"status", 200}, {"body", body}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        route[it.key()] = it.value();
    return route;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    // The program's identifier and theme choice stay out of the user's folders.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DO_NOT_TRACK");
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        qunsetenv(name);

    // Bytes that are no text at all.
    QByteArray noise(4096, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QString garbage = dir.filePath("garbage.bin");
    QFile garbage_file(garbage);
    if (!garbage_file.open(QIODevice::WriteOnly) || garbage_file.write(noise) != noise.size())
        return 1;
    garbage_file.close();
    const QJsonObject garbage_answer{{"status", 200}, {"body_file", garbage}};

    const QJsonObject trickle_forever{{"trickle", 1.5}, {"trickle_headers", true}, {"endless", true}};
    const std::vector<Scenario> scenarios = {
        {"answers at once", answer("1.2.0\n"), answer("ok")},
        {"version: a byte every 1.5 s, forever", answer("1.2.0\n", trickle_forever), answer("ok")},
        {"version: never answers", QJsonObject{{"status", 200}, {"hang", 60}}, answer("ok")},
        {"version: endless answer", answer("1.2.0\n", {{"endless", true}}), answer("ok")},
        {"version: 1.9 s late; usage: a byte every 1.5 s", answer("1.2.0\n", {{"delay", 1.9}}),
         answer("ok", trickle_forever)},
        {"usage: never answers", answer("1.2.0\n"), QJsonObject{{"status", 200}, {"hang", 60}}},
        {"garbage", garbage_answer, garbage_answer},
    };
    Service service;
    if (!service.start(dir, scenarios)) {
        std::fprintf(stderr, "the loopback service did not start\n");
        return 1;
    }

    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed_port());
    std::vector<double> base_runs;
    for (int i = 0; i < rounds; ++i)
        base_runs.push_back(time_to_window(nowhere));
    const double base = median(base_runs);
    std::printf("start-up with no service at all: %.0f ms (median of %d)\n\n", base, rounds);
    std::printf("%-48s %12s %14s\n", "service", "start-up ms", "waited on it");
    bool within = base >= 0;
    for (size_t s = 0; s < scenarios.size(); ++s) {
        std::vector<double> runs;
        for (int i = 0; i < rounds; ++i)
            runs.push_back(time_to_window(service.url(s)));
        const double ms = median(runs);
        const double waited = ms - base;
        within = within && ms >= 0 && waited <= 2500;
        std::printf("%-48s %12.0f %11.0f ms\n", scenarios[s].name, ms, waited);
    }
    std::printf("\nstart-up waited on the service at most 2.5 s in every case: %s\n", within ? "yes" : "NO");
    return within ? 0 : 1;
}
