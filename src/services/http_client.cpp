#include "services/http_client.h"

#include <curl/curl.h>

#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace korva {

using Clock = std::chrono::steady_clock;

ServerUnavailable::ServerUnavailable(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message)
{
}

namespace {

std::once_flag init_once;
std::atomic<bool> initialised{false};

// Who still talks to the network while the program ends. Never destroyed: a
// background thread may look at it after main has returned.
struct ExitState {
    std::mutex mutex;
    int users = 0;
    bool closing = false;
    bool released = false;
};

ExitState& exit_state()
{
    static auto* state = new ExitState;
    return *state;
}

// Failures that mean the server could not be reached at all.
bool is_network_failure(CURLcode code)
{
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
    case CURLE_SSL_CRL_BADFILE:
        return true;
    default:
        return false;
    }
}

}  // namespace

struct HttpResponse::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    QByteArray buffer;  // body bytes received but not yet read
    std::chrono::milliseconds timeout{3000};
    Clock::time_point last_activity;
    bool headers_done = false;
    bool finished = false;
    bool stalled = false;
    CURLcode result = CURLE_OK;
    int status = 0;

    ~Impl() { close(); }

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

    QString failure_text() const
    {
        if (errbuf[0])
            return QString::fromUtf8(errbuf).trimmed();
        return QString::fromUtf8(curl_easy_strerror(result));
    }

    // Runs the transfer until `done()` holds, it ends, or nothing has arrived
    // for the time-out since the wait began.
    template <typename Done>
    void run_until(Done done)
    {
        const Clock::time_point wait_start = Clock::now();
        while (!done() && !finished && !stalled) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    finished = true;
                    result = msg->data.result;
                }
            }
            if (done() || finished)
                return;
            const auto since = Clock::now() - std::max(wait_start, last_activity);
            if (since >= timeout) {
                stalled = true;
                return;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - since);
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<qint64>(left.count(), 1, 100)), nullptr);
        }
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t length = size * count;
        self->last_activity = Clock::now();
        // The blank line that ends a header block. Interim answers and redirects
        // that will be followed do not count as the answer.
        if (length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n')) {
            const int code = self->response_code();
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
        self->last_activity = Clock::now();
        if (!self->headers_done) {
            self->status = self->response_code();
            self->headers_done = true;
        }
        self->buffer.append(data, static_cast<qsizetype>(length));
        return length;
    }
};

HttpResponse::HttpResponse(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const
{
    return impl_->status;
}

std::optional<QByteArray> HttpResponse::read(QString* error)
{
    Impl& d = *impl_;
    if (!d.easy && d.buffer.isEmpty()) {
        if (error)
            *error = QStringLiteral("the response is closed");
        return std::nullopt;
    }
    if (d.buffer.isEmpty() && d.easy)
        d.run_until([&d] { return !d.buffer.isEmpty(); });
    if (!d.buffer.isEmpty()) {
        QByteArray piece;
        piece.swap(d.buffer);
        return piece;
    }
    if (d.stalled) {
        if (error)
            *error = QStringLiteral("Timed out after %1 milliseconds waiting for data").arg(d.timeout.count());
        return std::nullopt;
    }
    if (d.result != CURLE_OK) {
        if (error)
            *error = d.failure_text();
        return std::nullopt;
    }
    return QByteArray();
}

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
    impl_->buffer.clear();
}

std::unique_ptr<HttpResponse> safe_urlopen(const QString& url, double timeout_seconds)
{
    HttpRequest request;
    request.url = url;
    return safe_urlopen(request, timeout_seconds);
}

std::unique_ptr<HttpResponse> safe_urlopen(const HttpRequest& request, double timeout_seconds)
{
    http_global_init();
    auto d = std::make_unique<HttpResponse::Impl>();
    d->timeout = std::chrono::milliseconds(std::max<qint64>(1, static_cast<qint64>(timeout_seconds * 1000.0)));
    d->easy = curl_easy_init();
    d->multi = curl_multi_init();
    if (!d->easy || !d->multi)
        throw ServerUnavailable(QStringLiteral("could not set up the HTTP client"));

    CURL* easy = d->easy;
    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, d->errbuf);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure address is never redirected to a plain one.
    const bool secure = QUrl(request.url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(d->timeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef Q_OS_WIN
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
#if LIBCURL_VERSION_NUM >= 0x075700
    // Never wait for a name look-up that has outlived the time-out.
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
        if (request.method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.constData());
        // Send the body at once rather than asking the server first.
        d->headers = curl_slist_append(d->headers, "Expect:");
    }
    if (d->headers)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, d->headers);

    if (curl_multi_add_handle(d->multi, easy) != CURLM_OK)
        throw ServerUnavailable(QStringLiteral("could not start the request"));
    d->last_activity = Clock::now();
    HttpResponse::Impl& r = *d;
    r.run_until([&r] { return r.headers_done; });

    const int code = r.headers_done ? r.status : r.response_code();
    if (code >= 300 || (code > 0 && code < 200)) {
        if (code == 502 || code == 503 || code == 504)
            throw ServerUnavailable(QStringLiteral("Server error %1").arg(code));
        throw ServerUnavailable(QStringLiteral("HTTP error %1").arg(code));
    }
    if (!r.headers_done) {
        if (r.stalled) {
            if (!r.connected())
                throw ServerUnavailable(
                    QStringLiteral("Network error: Connection timed out after %1 milliseconds").arg(r.timeout.count()));
            throw ServerUnavailable(
                QStringLiteral("Timed out after %1 milliseconds waiting for the server's answer").arg(r.timeout.count()));
        }
        if (r.finished && r.result != CURLE_OK) {
            const bool network = is_network_failure(r.result) ||
                                 (r.result == CURLE_OPERATION_TIMEDOUT && !r.connected());
            throw ServerUnavailable(network ? QStringLiteral("Network error: ") + r.failure_text() : r.failure_text());
        }
        r.status = code;
    }
    return std::make_unique<HttpResponse>(std::move(d));
}

void http_global_init()
{
    std::call_once(init_once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
}

std::optional<NetworkUse> NetworkUse::acquire()
{
    ExitState& s = exit_state();
    std::lock_guard lock(s.mutex);
    if (s.closing)
        return std::nullopt;
    ++s.users;
    return NetworkUse();
}

NetworkUse::NetworkUse(NetworkUse&& other) noexcept : active_(other.active_)
{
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
