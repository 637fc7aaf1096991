/*
 * Runs HTTP requests on libcurl's multi interface and hands the body out in pieces. safe_urlopen()
 * sets up a transfer and drives it until the answer's headers are in, throwing ServerUnavailable
 * on an error status or a failed start; the HttpResponse it returns drives the same transfer
 * onward with each read(). Both wait in run_until(), during which libcurl calls back on the same
 * thread to fill the buffer and set the flags that failure_text() later explains. State shared by
 * the whole process covers libcurl's start-up, the certificate file and the count of users that
 * holds back the final clean-up.
 */
#include "services/http_client.h"

#include <curl/curl.h>

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace korva {

using Clock = std::chrono::steady_clock;

ServerUnavailable::ServerUnavailable(const QString& message, HttpFailure kind, int status)
    : std::runtime_error(message.toStdString()), message_(message), kind_(kind), status_(status)
{
}

RequestLimits RequestLimits::total(double seconds)
{
    RequestLimits limits;
    // Never below 1, because 0 means no bound: 0.0004 seconds would otherwise truncate to 0 and
    // wait without a deadline. 2.5 seconds gives 2500.
    limits.total_ms = std::max<qint64>(1, static_cast<qint64>(seconds * 1000.0));
    return limits;
}

// Uses the largest unit that divides the size exactly, so nothing is rounded: 1572864 gives "1536
// KB" and 1500 gives "1500 bytes".
QString whole_size_text(qint64 bytes)
{
    const struct {
        qint64 size;
        const char* unit;
    } units[] = {{qint64(1) << 30, "GB"}, {qint64(1) << 20, "MB"}, {qint64(1) << 10, "KB"}};
    for (const auto& u : units) {
        if (bytes >= u.size && bytes % u.size == 0)
            return QStringLiteral("%1 %2").arg(bytes / u.size).arg(QLatin1String(u.unit));
    }
    return QStringLiteral("%1 bytes").arg(bytes);
}

namespace {

std::once_flag init_once;
// True only once libcurl's global start-up has succeeded, so the clean-up at exit is paired with
// it.
std::atomic<bool> initialised{false};

// Who still talks to the network while the program ends. Never destroyed: a
// background thread may look at it after main has returned.
struct ExitState {
    // Guards the three fields below; they must be read and changed together.
    std::mutex mutex;
    int users = 0;
    // Never goes back to false: once the exit has begun, acquire() refuses new users.
    bool closing = false;
    bool released = false;
};

ExitState& exit_state()
{
    static auto* state = new ExitState;
    return *state;
}

struct Authorities {
    std::mutex mutex;
    // In the file system's encoding; empty leaves libcurl's default certificate source in place.
    QByteArray path;
};

Authorities& authorities()
{
    // Never freed either, so a late request on a background thread can still lock it.
    static auto* state = new Authorities;
    return *state;
}

// Failures that mean the server could not be reached at all.
bool is_network_failure(CURLcode code)
{
    // Handshake and certificate errors count as well, since no usable connection came about.
    // Time-outs are not listed because failure_text() sorts them out earlier.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE: return true;
    default: return false;
    }
}

}  // namespace

// One transfer and its state. libcurl holds this object's address for its callbacks, so it must
// stay in place while the handle lives; it is passed on by unique_ptr and never moved itself.
struct HttpResponse::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // libcurl writes here during the transfer, so it must outlive the easy handle; the destructor
    // closes the handle first.
    char errbuf[CURL_ERROR_SIZE] = {};
    RequestLimits limits;
    bool secure = false;
    QByteArray buffer;  // body bytes received but not yet read
    qint64 body_bytes = 0;
    qint64 header_bytes = 0;
    Clock::time_point started;
    bool headers_done = false;
    bool headers_late = false;  // the headers did not arrive within limits.headers_ms
    bool too_large = false;
    bool headers_too_large = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    int status = 0;
    HttpFailure failure = HttpFailure::None;

    ~Impl() { close(); }

    // The easy handle leaves the multi handle before either is freed, and the header list goes
    // last because libcurl uses it without copying. The null pointers make a second call, such as
    // the destructor's after an explicit close, do nothing.
    void close()
    {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        if (headers)
            curl_slist_free_all(headers);
        easy = nullptr;
        multi = nullptr;
        headers = nullptr;
    }

    // Gives 0 while no status line has come in, and after close().
    int response_code() const
    {
        long code = 0;
        if (easy)
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return static_cast<int>(code);
    }

    bool connected() const
    {
        // Set once the connection, including a secure handshake, is up.
        curl_off_t pretransfer = 0;
        if (easy)
            curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        return pretransfer > 0;
    }

    bool cancelled() const { return limits.cancel && limits.cancel->load(); }

    qint64 elapsed_ms() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    }

    QString curl_text() const
    {
        // The buffer holds the more precise text but may be empty, for which the general text of
        // the code stands in.
        if (errbuf[0])
            return QString::fromUtf8(errbuf).trimmed();
        return QString::fromUtf8(curl_easy_strerror(result));
    }

    // Why the transfer ended early, in the words of the error table, with its kind.
    std::pair<QString, HttpFailure> failure_text() const
    {
        // The flags are asked before `result`: a callback that ends the transfer leaves only a
        // general abort or write error there, which would hide the real cause.
        if (cancelled())
            return {QStringLiteral("cancelled"), HttpFailure::Cancelled};
        if (headers_too_large)
            return {QStringLiteral("Network error: the answer's headers are larger than %1")
                        .arg(whole_size_text(SMALL_ANSWER_BYTES)),
                    HttpFailure::TooLarge};
        // The flag covers a body that grew past the cap, the result code one whose announced
        // length was already above it.
        if (too_large || result == CURLE_FILESIZE_EXCEEDED)
            return {QStringLiteral("Network error: the answer is larger than %1")
                        .arg(whole_size_text(limits.max_body_bytes)),
                    HttpFailure::TooLarge};
        const bool timed_out = headers_late || result == CURLE_OPERATION_TIMEDOUT;
        if (timed_out && !connected()) {
            const qint64 waited = headers_late ? limits.headers_ms : elapsed_ms();
            return {QStringLiteral("Network error: Connection timed out after %1 milliseconds").arg(waited),
                    HttpFailure::Unreachable};
        }
        if (timed_out && !headers_done) {
            // Whichever bound ended the wait (the speed check may beat the headers' own
            // bound by a moment), it was a wait for the answer.
            qint64 bound = 0;
            // Takes the smaller bound that is set, 0 meaning none: 10000 for the headers and 30000
            // in total gives 10000.
            for (const qint64 b : {limits.headers_ms, limits.total_ms}) {
                if (b > 0 && (bound == 0 || b < bound))
                    bound = b;
            }
            if (bound == 0)
                bound = elapsed_ms();
            return {QStringLiteral("Timed out after %1 milliseconds waiting for the server's answer").arg(bound),
                    HttpFailure::TimedOut};
        }
        if (timed_out) {
            // The library reports a transfer below the lowest speed as a time-out too.
            const bool deadline =
                limits.low_speed_seconds <= 0 || (limits.total_ms > 0 && elapsed_ms() + 50 >= limits.total_ms);
            // With a total of 30000 ms, an end at 29960 is the deadline, thanks to the 50 ms of
            // slack; an end at 20000 can only be the speed check.
            if (!deadline)
                return {QStringLiteral("the transfer is too slow (less than %1/s for %2 seconds)")
                            .arg(whole_size_text(limits.low_speed_bytes))
                            .arg(limits.low_speed_seconds),
                        HttpFailure::TooSlow};
            return {curl_text(), HttpFailure::TimedOut};
        }
        // The first address was https, which is allowed, so the refused protocol belongs to a
        // redirect.
        if (result == CURLE_UNSUPPORTED_PROTOCOL && secure)
            return {QStringLiteral("Network error: the secure address was redirected to an insecure one"),
                    HttpFailure::Unreachable};
        if (is_network_failure(result))
            return {QStringLiteral("Network error: ") + curl_text(), HttpFailure::Unreachable};
        return {curl_text(), HttpFailure::Other};
    }

    // Runs the transfer until `done()` holds or it ends. Every deadline is the
    // library's own; waiting here never outlasts the library's next timer.
    template <typename Done> void run_until(Done done)
    {
        // done() is asked first, so data already buffered is served without touching the network,
        // and a finished transfer is not driven again.
        while (!done() && !finished) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                finished = true;
                // Without an error code here the broken transfer would look like a complete body
                // to read().
                result = CURLE_FAILED_INIT;
                return;
            }
            int queued = 0;
            // Only one easy handle is attached, so a DONE message is about this transfer.
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    finished = true;
                    result = msg->data.result;
                }
            }
            // The callbacks may have met the condition during the perform call; polling now would
            // delay data that is already here.
            if (done() || finished)
                return;
            // At most a second, so the progress check below runs while the server is
            // silent; a quarter when the caller may cancel.
            curl_multi_poll(multi, nullptr, 0, limits.cancel ? 250 : 1000, nullptr);
        }
    }

    // The headers' own bound and the caller's cancel; called by the library at
    // least once a second and after each piece.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<Impl*>(user);
        // A return value other than 0 makes libcurl abort the transfer.
        if (self->cancelled())
            return 1;
        if (!self->headers_done && self->limits.headers_ms > 0 && self->elapsed_ms() >= self->limits.headers_ms) {
            self->headers_late = true;
            return 1;
        }
        return 0;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t length = size * count;
        // Headers are small; an endless stream of them is no answer.
        self->header_bytes += static_cast<qint64>(length);
        // The count runs on over interim answers and redirects, so a long chain shares one cap.
        // Returning less than `length` tells libcurl to stop.
        if (self->header_bytes > SMALL_ANSWER_BYTES) {
            self->headers_too_large = true;
            return 0;
        }
        // The blank line that ends a header block. Interim answers and redirects
        // that will be followed do not count as the answer.
        if (length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n')) {
            const int code = self->response_code();
            // 200 and 404 count as the answer; 100, 301 and 304 do not. A 3xx that leads nowhere
            // is dealt with in safe_urlopen() once the transfer ends.
            if (code >= 200 && !(code >= 300 && code < 400)) {
                self->status = code;
                self->headers_done = true;
            }
        }
        return length;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t length = size * count;
        // A body can begin before on_header() has accepted an answer, for example under a redirect
        // status that names no target.
        if (!self->headers_done) {
            self->status = self->response_code();
            self->headers_done = true;
        }
        // The length the server announced is checked by the library; this also
        // catches a body that runs on without one.
        self->body_bytes += static_cast<qint64>(length);
        // Checked before appending, so the buffer never grows past the cap; a body of exactly the
        // cap is accepted.
        if (self->body_bytes > self->limits.max_body_bytes) {
            self->too_large = true;
            return 0;
        }
        self->buffer.append(data, static_cast<qsizetype>(length));
        return length;
    }
};

HttpResponse::HttpResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const
{
    return impl_->status;
}

// Gives -1 when the server announced no length or the response is closed.
qint64 HttpResponse::expected_size() const
{
    curl_off_t length = -1;
    if (impl_->easy)
        curl_easy_getinfo(impl_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length >= 0 ? static_cast<qint64>(length) : -1;
}

HttpFailure HttpResponse::failure() const
{
    return impl_->failure;
}

// Gives a non-empty piece while there is data, an empty array at the end of the body, and nothing
// on failure. Callers must tell the last two apart, or a broken transfer passes for a complete
// one.
std::optional<QByteArray> HttpResponse::read(QString* error)
{
    Impl& d = *impl_;
    if (!d.easy && d.buffer.isEmpty()) {
        if (error)
            *error = QStringLiteral("the response is closed");
        d.failure = HttpFailure::Other;
        return std::nullopt;
    }
    if (d.buffer.isEmpty() && d.easy)
        d.run_until([&d] { return !d.buffer.isEmpty(); });
    // Bytes that came in before a failure are handed out first; the next call reports the error.
    if (!d.buffer.isEmpty()) {
        QByteArray piece;
        piece.swap(d.buffer);
        return piece;
    }
    if (d.result != CURLE_OK || d.too_large || d.headers_too_large) {
        const auto [text, kind] = d.failure_text();
        if (error)
            *error = text;
        d.failure = kind;
        return std::nullopt;
    }
    return QByteArray();
}

// Collects from wherever earlier reads stopped. On failure the pieces gathered so far are dropped,
// so a partial body is never returned.
std::optional<QByteArray> HttpResponse::read_all(QString* error)
{
    QByteArray all;
    for (;;) {
        std::optional<QByteArray> piece = read(error);
        if (!piece)
            return std::nullopt;
        if (piece->isEmpty())
            return all;
        all += *piece;
    }
}

void HttpResponse::close()
{
    impl_->close();
    // Unread bytes go too, so a later read() says the response is closed instead of giving
    // leftovers.
    impl_->buffer.clear();
}

std::unique_ptr<HttpResponse> safe_urlopen(const QString& url, double timeout_seconds)
{
    HttpRequest request;
    request.url = url;
    return safe_urlopen(request, RequestLimits::total(timeout_seconds));
}

std::unique_ptr<HttpResponse> safe_urlopen(const HttpRequest& request, double timeout_seconds)
{
    return safe_urlopen(request, RequestLimits::total(timeout_seconds));
}

// Applies to requests set up afterwards; those already running keep what they were given.
void set_trusted_authorities(const QString& path)
{
    Authorities& a = authorities();
    std::lock_guard lock(a.mutex);
    a.path = QFile::encodeName(path);
}

std::unique_ptr<HttpResponse> safe_urlopen(const HttpRequest& request, const RequestLimits& limits)
{
    // Must come before the first handle is made, so that threads starting together do not race in
    // libcurl's own start-up.
    http_global_init();
    auto d = std::make_unique<HttpResponse::Impl>();
    d->limits = limits;
    // A negative cap becomes 0, which on_body() enforces by refusing the first body byte.
    d->limits.max_body_bytes = std::max<qint64>(0, limits.max_body_bytes);
    d->easy = curl_easy_init();
    d->multi = curl_multi_init();
    if (!d->easy || !d->multi)
        throw ServerUnavailable(QStringLiteral("could not set up the HTTP client"));

    CURL* easy = d->easy;
    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // Keeps libcurl from using signals for time-outs, which does not work with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, d->errbuf);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure address is never redirected to a plain one.
    d->secure = QUrl(request.url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, d->secure ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);

    // Deadlines and caps, all kept by the library.
    if (limits.total_ms > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_ms));
    // Connecting may not outlast a tighter overall bound: 15000 to connect with 10000 in total
    // gives 10000. An unset connect bound takes the smallest of the others.
    qint64 connect_ms = limits.connect_ms;
    for (const qint64 bound : {limits.total_ms, limits.headers_ms}) {
        if (bound > 0 && (connect_ms <= 0 || bound < connect_ms))
            connect_ms = bound;
    }
    if (connect_ms > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms));
    if (limits.low_speed_bytes > 0 && limits.low_speed_seconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
    }
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(d->limits.max_body_bytes));
    // libcurl leaves progress calls off by default; they are turned on only when on_progress() has
    // a bound or a cancel flag to check.
    if (limits.headers_ms > 0 || limits.cancel) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpResponse::Impl::on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, d.get());
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }

    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate matches the host name, on top of the chain check above.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        Authorities& a = authorities();
        std::lock_guard lock(a.mutex);
        if (!a.path.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, a.path.constData());  // the library keeps a copy
            // Drops the default certificate folder, so it does not add to the file just set.
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }
    }
#ifdef Q_OS_WIN
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
#if LIBCURL_VERSION_NUM >= 0x075700
    // Never wait for a name look-up that has outlived the deadline.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpResponse::Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, d.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpResponse::Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, d.get());

    for (const auto& [name, value] : request.headers)
        d->headers = curl_slist_append(d->headers, (name + ": " + value).constData());
    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // Setting the body below already makes the request a POST; other methods only replace the
        // verb, and send their body the same way.
        if (request.method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
        // The size has to be set before the copy is taken, or libcurl would measure the body as
        // text and cut it at the first zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.constData());
        // Send the body at once rather than asking the server first.
        d->headers = curl_slist_append(d->headers, "Expect:");
    }
    if (d->headers)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, d->headers);

    // Both the headers' bound and the reported waiting times are measured from here.
    d->started = Clock::now();
    if (curl_multi_add_handle(d->multi, easy) != CURLM_OK)
        throw ServerUnavailable(QStringLiteral("could not start the request"));
    HttpResponse::Impl& r = *d;
    // Body bytes that arrive along with the headers stay in the buffer for the first read().
    r.run_until([&r] { return r.headers_done; });

    const int code = r.headers_done ? r.status : r.response_code();
    // A redirect that could not be followed is told by why it could not.
    const bool failed_early = !r.headers_done && r.finished && r.result != CURLE_OK;
    // 404 throws, and so does a 302 without a target. A 302 whose redirect was refused or timed
    // out goes on to failure_text() below, as does code 0, where no answer came.
    if (code >= 400 || ((code >= 300 || (code > 0 && code < 200)) && !failed_early)) {
        if (code == 502 || code == 503 || code == 504)
            throw ServerUnavailable(QStringLiteral("Server error %1").arg(code), HttpFailure::Status, code);
        throw ServerUnavailable(QStringLiteral("HTTP error %1").arg(code), HttpFailure::Status, code);
    }
    if (!r.headers_done) {
        if (r.finished && r.result == CURLE_OK) {
            // An answer without headers of its own (HTTP/0.9 style): take what came.
            r.status = code;
        } else {
            const auto [text, kind] = r.failure_text();
            throw ServerUnavailable(text, kind);
        }
    }
    // The transfer may still be under way; destroying the response ends it.
    return std::make_unique<HttpResponse>(std::move(d));
}

void http_global_init()
{
    // Runs once even if it fails; later calls do not try again.
    std::call_once(init_once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
}

std::optional<NetworkUse> NetworkUse::acquire()
{
    ExitState& s = exit_state();
    std::lock_guard lock(s.mutex);
    // Tested and counted under one lock, so nobody can join after http_release_at_exit() has seen
    // no users.
    if (s.closing)
        return std::nullopt;
    ++s.users;
    return NetworkUse();
}

NetworkUse::NetworkUse(NetworkUse&& other) noexcept : active_(other.active_)
{
    // The moved-from object no longer counts, so the user is subtracted once, by the last holder.
    other.active_ = false;
}

NetworkUse::~NetworkUse()
{
    if (!active_)
        return;
    ExitState& s = exit_state();
    std::lock_guard lock(s.mutex);
    --s.users;
}

// Refuses new users from the first call on, then cleans up libcurl once nobody is left. False
// means someone is still at work and libcurl stays up; calling again later can still succeed, and
// the clean-up happens at most once.
bool http_release_at_exit()
{
    ExitState& s = exit_state();
    std::lock_guard lock(s.mutex);
    s.closing = true;
    if (s.users > 0)
        return false;
    if (!s.released) {
        s.released = true;
        if (initialised)
            curl_global_cleanup();
    }
    return true;
}

}  // namespace korva
