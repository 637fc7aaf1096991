/*
 * Asks the service for the newest version number of this system and falls back to offline mode
 * when that fails. get_latest_version builds the address from version_file_path and hands it to
 * fetch_version, which turns exceptions, read errors and bad text into one error string. That
 * string alone decides between success and offline.
 */
#include "services/version_check.h"

#include "core/app_context.h"
#include "core/system_name.h"
#include "services/http_client.h"
#include "services/service_config.h"

#include <QStringDecoder>

namespace korva {

QString version_file_path(const QString& os)
{
    // Any system that is neither Windows nor macOS reads the file in the linux folder.
    const QString folder = is_windows(os) ? QStringLiteral("windows")
                           : is_mac(os)   ? QStringLiteral("macos")
                                          : QStringLiteral("linux");
    return QStringLiteral("latest/korva_video_encoder/%1/current_version.txt").arg(folder);
}

// Returns the trimmed text, or an empty string with the reason in *error.
static QString fetch_version(const QString& url, QString* error)
{
    try {
        std::unique_ptr<HttpResponse> response = safe_urlopen(url, VERSION_CHECK_TIMEOUT_SECONDS);
        const std::optional<QByteArray> body = response->read_all(error);
        // Closed before the body is looked at, so a failed read releases the response too.
        response->close();
        if (!body)
            return {};
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decode(*body);
        if (decode.hasError()) {
            *error = QStringLiteral("the version file is not valid UTF-8 text");
            return {};
        }
        // A line end in the file must not become part of the version: "1.4.2\n" gives "1.4.2".
        return text.trimmed();
    } catch (const ServerUnavailable& e) {
        *error = e.message();
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
    return {};
}

QString get_latest_version(AppContext& ctx)
{
    QString error;
    const QString version = fetch_version(service_url(version_file_path(ctx.os_name)), &error);
    // Success is judged by the error text, not by the version, so *error has to stay untouched
    // when the fetch works.
    if (error.isEmpty())
        return version;
    // Set here and not cleared by a later success.
    ctx.offline = true;
    ctx.debug(QStringLiteral("🌐 Offline mode enabled: ") + error);
    return OFFLINE_VERSION_TEXT;
}

}  // namespace korva
