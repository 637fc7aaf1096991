/*
 * Downloads the archive of the chosen AI engine, checks its SHA-256 and installs it under the
 * engine root. download_ai_engine finds the archive name and address, then install_engine does the
 * steps in order: get the expected digest, save and hash the archive, unpack it into a staging
 * folder, move the files into place and set the execute permission. A step that fails fills in a
 * Stop, which travels back up and is turned into one message and log line at the end. Where an
 * EngineDownloadProgress is given, it carries byte counts out and the cancel flag in.
 */
#include "upscale/ai_engine_download.h"

#include "core/app_context.h"
#include "core/system_name.h"
#include "services/http_client.h"
#include "upscale/ai_engine.h"
#include "upscale/install_files.h"
#include "upscale/zip_extract.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace korva {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// What stopped an install, and which of the three failure messages tells it.
struct Stop {
    // The kind picks the opening words of the final message; Cancelled gets a log line and no
    // message box.
    enum Kind { Download, Server, Extract, Cancelled } kind = Download;
    QString reason;
};

// Uses the largest unit that divides the time evenly: 120000 gives "2 minutes", 90000 gives "90
// seconds" and 1500 gives "1500 milliseconds". Nothing is rounded, so the text states the limit
// exactly.
QString duration_text(qint64 ms)
{
    if (ms % 60000 == 0)
        return QStringLiteral("%1 minutes").arg(ms / 60000);
    if (ms % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(ms / 1000);
    return QStringLiteral("%1 milliseconds").arg(ms);
}

QString too_large_text(const EngineDownloadLimits& limits)
{
    return QStringLiteral("the file is larger than %1.").arg(whole_size_text(limits.max_archive_bytes));
}

// Why the archive's transfer broke off, in the user's words where the reason is
// one of our own limits.
QString transfer_failure(const HttpResponse& response, const QString& error, const EngineDownloadLimits& limits)
{
    // Only the failures caused by a limit are reworded with that limit's numbers; for the others
    // the HTTP layer's own text is passed on. Cancelling is handled by the caller before it gets
    // here.
    switch (response.failure()) {
    case HttpFailure::TooSlow:
        return QStringLiteral("the connection is too slow (less than %1/s for %2 seconds). Please try again later.")
            .arg(whole_size_text(limits.min_bytes_per_second))
            .arg(limits.slow_seconds);
    case HttpFailure::TooLarge: return too_large_text(limits);
    case HttpFailure::TimedOut:
        return QStringLiteral("the download did not finish within %1. Please try again later.")
            .arg(duration_text(limits.total_ms));
    default: return error;
    }
}

// The digest the service publishes beside the archive, or nothing with `stop` set.
std::optional<QByteArray> fetch_published_sha256(const QString& archive_url, const QString& archive,
                                                 const EngineDownloadLimits& limits, EngineDownloadProgress* progress,
                                                 Stop* stop)
{
    RequestLimits request;
    // Without a progress object there is no flag to watch, and the request can't be cancelled.
    request.cancel = progress ? &progress->cancel : nullptr;
    request.total_ms = limits.answer_ms;  // a line of text: its answer is all there is
    request.headers_ms = limits.answer_ms;
    request.max_body_bytes = SMALL_ANSWER_BYTES;
    const QString none = QStringLiteral("the server did not publish a checksum for %1.").arg(archive);
    const QString invalid = QStringLiteral("the server published an invalid checksum for %1.").arg(archive);
    HttpRequest get;
    get.url = published_digest_url(archive_url);
    try {
        const std::unique_ptr<HttpResponse> response = safe_urlopen(get, request);
        QString error;
        const std::optional<QByteArray> body = response->read_all(&error);
        // Cancelling is tested before the general failure, or the user's own cancel would come up
        // as a download error.
        if (!body && response->failure() == HttpFailure::Cancelled) {
            *stop = {Stop::Cancelled, error};
            return std::nullopt;
        }
        // A body over the small-answer limit can't be a plain checksum, so it counts as an invalid
        // one and not as a file that is too large.
        if (!body) {
            *stop = {Stop::Download, response->failure() == HttpFailure::TooLarge ? invalid : error};
            return std::nullopt;
        }
        std::optional<QByteArray> digest = parse_published_sha256(*body);
        if (!digest)
            *stop = {Stop::Download, invalid};
        return digest;
    } catch (const ServerUnavailable& e) {
        // Statuses 404 and 410 mean that no checksum file is there, which gets its own wording.
        // What is left after the cases here is reported as a server error, unlike a transfer that
        // breaks off while the body is read.
        if (e.kind() == HttpFailure::Cancelled)
            *stop = {Stop::Cancelled, e.message()};
        else if (e.status() == 404 || e.status() == 410)
            *stop = {Stop::Download, none};
        else if (e.kind() == HttpFailure::TooLarge)
            *stop = {Stop::Download, invalid};
        else
            *stop = {Stop::Server, e.message()};
        return std::nullopt;
    }
}

// Saves the archive at `url` as the new file `path`, hashing it on the way.
// On failure the file is gone again.
bool save_archive(const QString& url, const QString& path, const EngineDownloadLimits& limits,
                  EngineDownloadProgress* progress, QByteArray* digest, Stop* stop)
{
    RequestLimits request;
    request.cancel = progress ? &progress->cancel : nullptr;
    // `total_ms` bounds the whole transfer and `headers_ms` only the wait for the answer to begin,
    // so a dead server is noticed long before a large archive would run out of time.
    request.total_ms = limits.total_ms;
    request.headers_ms = limits.answer_ms;
    request.low_speed_bytes = limits.min_bytes_per_second;
    request.low_speed_seconds = limits.slow_seconds;
    request.max_body_bytes = limits.max_archive_bytes;
    HttpRequest get;
    get.url = url;
    std::unique_ptr<HttpResponse> response;
    try {
        response = safe_urlopen(get, request);
    } catch (const ServerUnavailable& e) {
        if (e.kind() == HttpFailure::Cancelled)
            *stop = {Stop::Cancelled, e.message()};
        else if (e.kind() == HttpFailure::TooLarge)
            *stop = {Stop::Download, too_large_text(limits)};
        else
            *stop = {Stop::Server, e.message()};
        return false;
    }

    // A leftover of an earlier attempt goes; a link there goes itself, its target stays.
    if (is_link(path) || QFileInfo(path).isFile())
        QFile::remove(path);
    // The early returns below don't remove the file themselves; the cleanup promised above rests
    // on `file` going out of scope before finish() has succeeded.
    NewFile file;
    QString reason;
    if (!file.create(path, &reason)) {
        *stop = {Stop::Download, reason};
        return false;
    }
    // Set only once the server has answered, so a new attempt starts counting from zero.
    if (progress) {
        progress->received = 0;
        progress->total = response->expected_size();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // read() has three answers: nothing means failure, an empty piece means the end of the body,
    // and anything else is data to keep.
    for (;;) {
        QString error;
        const std::optional<QByteArray> piece = response->read(&error);
        if (!piece) {
            if (response->failure() == HttpFailure::Cancelled)
                *stop = {Stop::Cancelled, error};
            else
                *stop = {Stop::Download, transfer_failure(*response, error, limits)};
            return false;
        }
        if (piece->isEmpty())
            break;
        if (progress)
            progress->received += piece->size();
        // The bytes hashed are the ones written, so the archive needn't be read again for the
        // check.
        hash.addData(*piece);
        if (!file.write(piece->constData(), piece->size(), &reason)) {
            *stop = {Stop::Download, reason};
            return false;
        }
    }
    response.reset();
    // Finishing can fail too, and then the result is false; the digest is handed out only for a
    // file that was completed.
    if (!file.finish(&reason)) {
        *stop = {Stop::Download, reason};
        return false;
    }
    *digest = hash.result().toHex();
    return true;
}

// Everything from the engine root to the executable's permission. Writes the
// status-log lines on the way; false with `stop` set on failure, after taking
// back the archive and the unpacked files.
bool install_engine(AppContext& ctx, const QString& engine, const QString& archive, const QString& url,
                    const EngineDownloadLimits& limits, EngineDownloadProgress* progress, Stop* stop)
{
    QString reason;
    // Two different empty results: a non-empty `reason` is an error and ends the install, while no
    // digest and no reason means that none is pinned and the published one is fetched below.
    const std::optional<QByteArray> pinned = ai_engine_pinned_sha256(archive, &reason);
    if (!reason.isEmpty()) {
        *stop = {Stop::Download, reason};
        return false;
    }
    const QString root = _ai_engine_root_dir(ctx);
    if (!QDir().mkpath(root)) {
        *stop = {Stop::Download, QStringLiteral("could not create folder %1").arg(native(root))};
        return false;
    }
    const QString engine_dir = _ai_engine_dir(ctx, engine);
    // For an engine without an executable the engine folder stands in, so the link checks below
    // still have a path to look at.
    const QString binary = _ai_engine_binary_path(ctx, engine).value_or(engine_dir);
    // The installer works in the engine root and below and follows no link there.
    for (const QString& path : {root, binary}) {
        if (is_link(path)) {
            *stop = {Stop::Download, link_refused_text(path)};
            return false;
        }
    }

    ctx.log(QStringLiteral("⬇️ Downloading AI engine (%1) from:\n%2").arg(engine, url));
    QByteArray expected;
    if (pinned) {
        expected = *pinned;
    } else {
        const std::optional<QByteArray> published = fetch_published_sha256(url, archive, limits, progress, stop);
        if (!published)
            return false;
        expected = *published;
    }

    // The archive and the staging folder both lie in the engine root, so the later move stays
    // within one folder tree.
    const QString temp = QDir(root).filePath(archive);
    QByteArray digest;
    if (!save_archive(url, temp, limits, progress, &digest, stop))
        return false;
    // Compared byte for byte with the output of toHex(), which is lower case; an expected digest
    // in capitals would never match. On a mismatch the archive goes before anything is unpacked
    // from it.
    if (digest != expected) {
        QFile::remove(temp);
        ctx.debug(QStringLiteral("SHA-256 of %1 is %2, expected %3")
                      .arg(archive, QString::fromLatin1(digest), QString::fromLatin1(expected)));
        *stop = {Stop::Download,
                 QStringLiteral("the downloaded file is damaged (checksum mismatch). Please try again.")};
        return false;
    }

    // The last look at the cancel flag. From here on the install runs to its end, so a cancel
    // can't leave the engine folder half replaced.
    if (progress && progress->cancel) {
        QFile::remove(temp);
        *stop = {Stop::Cancelled, QStringLiteral("cancelled")};
        return false;
    }

    // Unpacked into a fresh folder of our own first: a damaged archive or a full
    // disk leaves the engine folder as it was.
    ctx.log(QStringLiteral("📦 Extracting %1 ...").arg(native(temp)));
    // QTemporaryDir replaces the X's with random characters and deletes the folder with its
    // contents when `staging` goes out of scope, so the returns below need no cleanup for it.
    QTemporaryDir staging(QDir(root).filePath(QStringLiteral(".%1-unpacking-XXXXXX").arg(engine)));
    if (!staging.isValid()) {
        QFile::remove(temp);
        *stop = {Stop::Extract,
                 QStringLiteral("could not create a folder in %1: %2").arg(native(root), staging.errorString())};
        return false;
    }
    // The archive is removed before the result is looked at, since neither outcome needs it any
    // more.
    const bool extracted = extract_zip(temp, staging.path(), &reason);
    QFile::remove(temp);
    if (!extracted) {
        *stop = {Stop::Extract, reason};
        return false;
    }
    // Checked a second time because the first check was made before the download, which can take
    // minutes, and the path may have changed since.
    if (is_link(binary)) {
        *stop = {Stop::Download, link_refused_text(binary)};
        return false;
    }
    if (!move_tree_into(staging.path(), root, engine_dir, &reason)) {
        *stop = {Stop::Download, reason};
        return false;
    }

    // Windows has no execute bit to set. Elsewhere a link at the binary's path ends the install as
    // a failure, while a missing file or a refused change is only logged and the install still
    // counts as done.
    if (!is_windows(ctx.os_name)) {
        switch (add_execute_permission(binary, &reason)) {
        case ModeChange::Done: break;
        case ModeChange::Link: *stop = {Stop::Download, reason}; return false;
        case ModeChange::Missing:
        case ModeChange::Failed:
            ctx.log(QStringLiteral("⚠️ Could not chmod AI engine binary: %1: %2").arg(reason, native(binary)));
            break;
        }
    }
    ctx.log(QStringLiteral("✅ AI engine installed at: %1").arg(native(binary)));
    return true;
}

}  // namespace

// Returns true only after a complete install; each other way out has told the user or, for a
// cancel, written to the log. `progress` may be null, which means no counts and no cancelling.
bool download_ai_engine(AppContext& ctx, const EngineDownloadLimits& limits, EngineDownloadProgress* progress)
{
    RunView& view = ctx.view();
    const QString engine = ctx.settings.upscale_ai_engine.get();
    const QString platform = _ai_engine_platform_name(ctx.os_name);

    // Both lookups come before any disk or network access. RealESRGAN on Linux, for example, gives
    // "realesrgan-linux.zip", which is appended to the base address after a "/".
    const auto by_engine = AI_ENGINE_ARCHIVES.constFind(engine);
    if (by_engine == AI_ENGINE_ARCHIVES.constEnd()) {
        view.show_message(MessageKind::Error, QStringLiteral("AI Engine"),
                          QStringLiteral("No archive mapping defined for engine: %1").arg(engine));
        return false;
    }
    const auto by_platform = by_engine->constFind(platform);
    if (by_platform == by_engine->constEnd()) {
        view.show_message(MessageKind::Error, QStringLiteral("AI Engine"),
                          QStringLiteral("No archive available for platform: %1").arg(platform));
        return false;
    }
    const QString archive = *by_platform;
    const QString url = ai_engine_base_url() + QLatin1Char('/') + archive;
    const QString root = _ai_engine_root_dir(ctx);
    // Noted before install_engine creates the root, since afterwards there is no telling who made
    // it. The link test is needed because exists() follows links and answers false for one whose
    // target is gone.
    const bool root_existed = QFileInfo::exists(root) || is_link(root);

    Stop stop;
    if (install_engine(ctx, engine, archive, url, limits, progress, &stop)) {
        view.show_message(MessageKind::Info, QStringLiteral("AI Engine"),
                          QStringLiteral("AI engine downloaded and installed successfully."));
        return true;
    }
    // An engine root this attempt made goes again (only while it is empty).
    if (!root_existed)
        QDir().rmdir(root);
    if (stop.kind == Stop::Cancelled) {
        ctx.log(QStringLiteral("⏹️ AI engine download cancelled."));
        return false;
    }
    // The message box tells three cases apart, the log only two: a server error is logged as a
    // failed download.
    const bool extracting = stop.kind == Stop::Extract;
    const QString prefix = stop.kind == Stop::Server ? QStringLiteral("Server error: ")
                           : extracting              ? QStringLiteral("Extract failed: ")
                                                     : QStringLiteral("Download failed: ");
    view.show_message(MessageKind::Error, QStringLiteral("AI Engine Download"), prefix + stop.reason);
    ctx.log((extracting ? QStringLiteral("❌ AI engine extract failed: ")
                        : QStringLiteral("❌ AI engine download failed: ")) +
            stop.reason);
    return false;
}

}  // namespace korva
