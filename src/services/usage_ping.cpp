/*
 * Reports a program start to the service as one small JSON POST. The background starter runs
 * ping_usage on a detached thread; that gathers the stored identifier and the system name, has
 * usage_record turn them into bytes and sends these with a time limit. No failure reaches the
 * caller. The state shared between calls is uuid.txt, which is read and created under one mutex.
 */
#include "services/usage_ping.h"

#include "core/system_name.h"
#include "services/http_client.h"
#include "services/service_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

#include <optional>
#include <system_error>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/utsname.h>
#endif

namespace korva {

// Gives nullopt when the file cannot be opened, read to its end or decoded, which makes the caller
// replace the identifier.
static std::optional<QString> read_uuid_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so only the error state tells a cut-off
    // read from a complete one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a UTF-8 sequence cut off at the end count as an error instead of being held
    // back for a next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    return text.trimmed();
}

QString get_or_create_uuid(const QString& os)
{
    static QMutex mutex;
    // The lock spans both the look at the file and its creation; otherwise two threads could each
    // find no file and return different identifiers.
    QMutexLocker lock(&mutex);

    const QString folder = get_config_dir(os);
    const QString path = QDir(folder).filePath(QStringLiteral("uuid.txt"));
    // An existing file that cannot be read as text falls through and is overwritten with a fresh
    // identifier.
    if (QFileInfo(path).isFile()) {
        if (std::optional<QString> existing = read_uuid_file(path))
            return *existing;
    }
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (QDir(folder).exists()) {
        // Not stored when this fails; the next call makes another.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(fresh.toUtf8());
            // QSaveFile writes to a temporary file and puts it in place only here, so a failed
            // write leaves an earlier uuid.txt as it was.
            file.commit();
        }
    }
    return fresh;
}

static void append_json_string(QByteArray& out, const QString& text)
{
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        default:
            if (u < 0x20 || u > 0x7e)
                out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
            else
                out += static_cast<char>(u);
        }
    }
    out += '"';
}

QByteArray usage_record(const QString& uuid, const QString& app_name, const QString& version, const QString& platform)
{
    // The array order is the order of the keys in the record; the values are pointers to the
    // parameters, so no string is copied.
    const std::pair<const char*, const QString*> members[] = {{"uuid", &uuid},
                                                              {"app_name", &app_name},
                                                              {"version", &version},
                                                              {"platform", &platform}};
    QByteArray out = "{";
    for (const auto& [name, value] : members) {
        // A size of 1 means only the opening brace is there, so the first member gets no comma.
        if (out.size() > 1)
            out += ", ";
        append_json_string(out, QString::fromLatin1(name));
        out += ": ";
        append_json_string(out, *value);
    }
    out += '}';
    return out;
}

QString platform_system_name()
{
    if (IS_WINDOWS)
        return QStringLiteral("Windows");
#ifdef Q_OS_UNIX
    // When uname() fails or gives an empty name, the name used by the rest of the program is the
    // fallback.
    utsname names{};
    if (::uname(&names) == 0 && names.sysname[0])
        return QString::fromLocal8Bit(names.sysname);
#endif
    return current_os_name();
}

void ping_usage(const QString& app_name, const QString& version, bool offline, double timeout_seconds)
{
    if (offline || timeout_seconds <= 0)
        return;
    // Blanks around the value are ignored, so " 1 " opts out, while "0" or "true" does not.
    if (qEnvironmentVariable("DO_NOT_TRACK").trimmed() == QLatin1String("1"))
        return;
    // Building the record sits inside the try as well: on the detached thread an exception leaving
    // this function would end the program.
    try {
        HttpRequest request;
        request.url = service_url(QStringLiteral("api/log_usage.php"));
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json"}};
        request.body = usage_record(get_or_create_uuid(current_os_name()), app_name, version, platform_system_name());
        // The answer does not matter; what arrives of it is capped like any short answer.
        safe_urlopen(request, timeout_seconds)->close();
    } catch (...) {
        // A usage ping never bothers the user.
    }
}

void start_background_usage_ping(const QString& app_name, const QString& version)
{
    // Done on the caller's thread before the new one exists, so the ping cannot run ahead of it.
    http_global_init();
    try {
        std::thread([app_name, version]() mutable {
            // Held until everything else here is gone, so the program's exit can
            // tell whether this thread still needs the libraries.
            const std::optional<NetworkUse> use = NetworkUse::acquire();
            const QString app = std::move(app_name);
            const QString ver = std::move(version);
            if (use)
                ping_usage(app, ver, false);
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no ping.
    }
}

}  // namespace korva
