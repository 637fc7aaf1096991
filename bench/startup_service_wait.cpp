// How long the window program's start-up waits on the vendor web service when
// the service misbehaves. Starts the real program (offscreen) against a loopback
// service and times the moment its start-up ends (the encoder check's last debug
// line). Each misbehaving service is compared with a service that answers at
// once and leaves the program in the same mode (online or offline), so the
// difference is the time spent waiting on the service; it must stay within 2.5 s.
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

using namespace korva;

namespace {

const QString VERSION_FILE = "/latest/korva_video_encoder/linux/current_version.txt";
const QString USAGE = "/api/log_usage.php";

struct Scenario {
    const char* name;
    QJsonObject version;  // routes of the loopback server's configuration
    QJsonObject usage;
    bool online;  // the program stays online (else the version check fails)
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
    const QJsonObject silent{{"status", 200}, {"hang", 60}};
    // The first two are the yardsticks: a quick service, online and offline.
    const std::vector<Scenario> scenarios = {
        {"answers at once", answer("1.2.0\n"), answer("ok"), true},
        {"version missing (404) at once", QJsonObject{{"status", 404}, {"body", "no"}}, answer("ok"), false},
        {"version: a byte every 1.5 s, forever", answer("1.2.0\n", trickle_forever), answer("ok"), false},
        {"version: never answers", silent, answer("ok"), false},
        {"version: endless answer", answer("1.2.0\n", {{"endless", true}}), answer("ok"), false},
        {"version: garbage", garbage_answer, answer("ok"), false},
        {"usage: never answers", answer("1.2.0\n"), silent, true},
        {"usage: a byte every 1.5 s, forever", answer("1.2.0\n"), answer("ok", trickle_forever), true},
        {"version 1.5 s late, usage a byte every 1.5 s", answer("1.2.0\n", {{"delay", 1.5}}),
         answer("ok", trickle_forever), true},
    };
    Service service;
    if (!service.start(dir, scenarios)) {
        std::fprintf(stderr, "the loopback service did not start\n");
        return 1;
    }

    // Rounds interleave the scenarios, so a busy moment of the machine spreads over all of them.
    std::vector<std::vector<double>> runs(scenarios.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t s = 0; s < scenarios.size(); ++s)
            runs[s].push_back(time_to_window(service.url(s)));
    }
    std::vector<double> medians;
    for (const auto& r : runs)
        medians.push_back(median(r));

    // What a measurement on a shared machine may be off by; the limit itself is exact.
    constexpr double LIMIT_MS = 2500;
    constexpr double TOLERANCE_MS = 100;
    std::printf("median of %d rounds; waited = start-up minus the quick service's start-up\n\n", rounds);
    std::printf("%-48s %12s %14s\n", "service", "start-up ms", "waited on it");
    bool within = medians[0] >= 0 && medians[1] >= 0;
    for (size_t s = 0; s < scenarios.size(); ++s) {
        const double yardstick = medians[scenarios[s].online ? 0 : 1];
        const double waited = s < 2 ? 0 : medians[s] - yardstick;
        within = within && medians[s] >= 0 && waited <= LIMIT_MS + TOLERANCE_MS;
        std::printf("%-48s %12.0f %11.0f ms\n", scenarios[s].name, medians[s], waited);
    }
    std::printf("\nstart-up waited on the service at most %.0f ms (+%.0f ms measuring tolerance) in every case: %s\n",
                LIMIT_MS, TOLERANCE_MS, within ? "yes" : "NO");
    return within ? 0 : 1;
}
