#include "platform/HttpClient.h"

#include "platform/HttpNetworkErrors.h"
#include "platform/MainThread.h"
#include "platform/NoCookieJar.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QStringList>

#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <atomic>
#include <climits>
#include <coroutine>
#include <mutex>

namespace framewell::platform {

// ---------------------------------------------------------------------------
// Records

std::optional<QByteArray> findHttpHeader(const HttpHeaders& headers, QByteArrayView name) {
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

QString describe(HttpError::Code code) {
    switch (code) {
    case HttpError::Code::invalidUrl: return QStringLiteral("invalid URL");
    case HttpError::Code::invalidRequest: return QStringLiteral("invalid request");
    case HttpError::Code::timedOut: return QStringLiteral("timed out");
    case HttpError::Code::cancelled: return QStringLiteral("cancelled");
    case HttpError::Code::connectionFailed: return QStringLiteral("connection failed");
    case HttpError::Code::tlsFailed: return QStringLiteral("TLS handshake failed");
    case HttpError::Code::tooLarge: return QStringLiteral("response too large");
    case HttpError::Code::network: return QStringLiteral("network error");
    }
    return QStringLiteral("network error");
}

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Headers that frame or route the message belong to the transport.
bool isTransportHeader(QByteArrayView name) {
    for (const char* reserved : {"Content-Length", "Transfer-Encoding", "Host"}) {
        if (name.compare(QByteArrayView(reserved), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool isHttpScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

std::optional<HttpError> validateHttpRequest(const QByteArray& method, const QUrl& url, const HttpHeaders& headers) {
    if (!url.isValid() || url.isRelative() || !isHttpScheme(url) || url.host().isEmpty()) {
        return HttpError(HttpError::Code::invalidUrl);
    }
    if (!url.userInfo().isEmpty()) {
        // Credentials in the URL would be offered to whoever asks for them.
        return HttpError(HttpError::Code::invalidUrl, QStringLiteral("user information in URL"));
    }
    if (!isToken(method)) {
        return HttpError(HttpError::Code::invalidRequest, QStringLiteral("method"));
    }
    for (const auto& [name, value] : headers) {
        if (!isToken(name) || isTransportHeader(name)) {
            return HttpError(HttpError::Code::invalidRequest, QStringLiteral("header name"));
        }
        if (value.contains('\r') || value.contains('\n') || value.contains('\0')) {
            return HttpError(HttpError::Code::invalidRequest, QStringLiteral("header value"));
        }
    }
    return std::nullopt;
}

HttpError::HttpError(Code c, QString detail)
    : code(c), description(detail.isEmpty() ? describe(c) : describe(c) + QStringLiteral(": ") + detail) {}

// ---------------------------------------------------------------------------
// Cancel token

struct HttpCancelToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;  // guards the two fields below
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
};

HttpCancelToken::HttpCancelToken() : state_(std::make_shared<State>()) {}

void HttpCancelToken::cancel() const {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> toRun;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) {
            return;
        }
        toRun.swap(state_->callbacks);
    }
    // Outside the lock: a callback may register or unregister.
    for (auto& [id, callback] : toRun) {
        callback();
    }
}

bool HttpCancelToken::isCancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

HttpCancelToken::Registration HttpCancelToken::onCancel(std::function<void()> callback) const {
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load(std::memory_order_acquire)) {
            const std::uint64_t id = state_->nextId++;
            state_->callbacks.emplace_back(id, std::move(callback));
            return Registration(state_, id);
        }
    }
    callback();
    return {};
}

HttpCancelToken::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

HttpCancelToken::Registration& HttpCancelToken::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

HttpCancelToken::Registration::~Registration() { reset(); }

void HttpCancelToken::Registration::reset() {
    if (auto state = state_.lock()) {
        const std::lock_guard lock(state->mutex);
        std::erase_if(state->callbacks, [this](const auto& entry) { return entry.first == id_; });
    }
    state_.reset();
    id_ = 0;
}

// ---------------------------------------------------------------------------
// Client

namespace {

using std::chrono::milliseconds;

// What one send shares with the callbacks that may end its reply early.
// Touched on the main thread only.
struct SendState {
    QPointer<QNetworkReply> reply;  // the reply in flight, if any
    std::optional<qint64> maxResponseBytes;
    QByteArray body;
    QStringList tlsErrors;
    bool cancelled = false;
    bool timedOut = false;
    bool tooLarge = false;
};

// Continues the coroutine from the event loop. A reply resumes its awaiting
// coroutine inside its finished() signal; the caller must not run on from
// there, because it may destroy the client and with it the reply that is
// still emitting.
struct ResumeFromEventLoop {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

struct CancelOnExit {
    WorkItem item;
    CancelOnExit() = default;
    CancelOnExit(const CancelOnExit&) = delete;
    CancelOnExit& operator=(const CancelOnExit&) = delete;
    ~CancelOnExit() { item.cancel(); }
};

std::optional<HttpError> validateRequest(const HttpRequest& request) {
    return validateHttpRequest(request.method, request.url, request.headers);
}

int timeoutMilliseconds(milliseconds timeout) {
    if (timeout <= milliseconds::zero()) {
        return 0;  // Qt: no transfer timeout
    }
    return static_cast<int>(std::min<milliseconds::rep>(timeout.count(), INT_MAX));
}

QNetworkRequest buildRequest(const QUrl& url, const HttpHeaders& headers, milliseconds timeout) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) {
        if (request.hasRawHeader(name)) {
            request.setRawHeader(name, request.rawHeader(name) + ", " + value);
        } else {
            request.setRawHeader(name, value);
        }
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No cache is installed on the manager; answers are not offered to one either.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(timeoutMilliseconds(timeout));
    return request;
}

QNetworkReply* startReply(QNetworkAccessManager& manager, const QByteArray& method, const QNetworkRequest& request,
                          const QByteArray& body) {
    if (body.isEmpty()) {
        if (method == "GET") {
            return manager.get(request);
        }
        if (method == "HEAD") {
            return manager.head(request);
        }
        if (method == "DELETE") {
            return manager.deleteResource(request);
        }
    }
    if (method == "POST") {
        return manager.post(request, body);
    }
    if (method == "PUT") {
        return manager.put(request, body);
    }
    return manager.sendCustomRequest(request, method, body);
}

bool exceedsLimit(const SendState& state, qint64 size) {
    return state.maxResponseBytes && size > *state.maxResponseBytes;
}

// Ends the reply early once its body is known to pass the limit.
void watchReply(QNetworkReply* reply, const std::shared_ptr<SendState>& state) {
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && exceedsLimit(*state, declared.toLongLong())) {
            state->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state] {
        state->body.append(reply->readAll());
        if (exceedsLimit(*state, state->body.size())) {
            state->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [state](const QList<QSslError>& errors) {
        // Recorded for the error's description only; the errors are never ignored.
        for (const QSslError& error : errors) {
            state->tlsErrors.append(error.errorString());
        }
    });
}

HttpResult collectOutcome(QNetworkReply& reply, SendState& state, bool clientAlive) {
    if (state.cancelled || !clientAlive) {
        return std::unexpected(HttpError(HttpError::Code::cancelled));
    }
    if (state.timedOut) {
        return std::unexpected(HttpError(HttpError::Code::timedOut));
    }
    if (state.tooLarge) {
        return std::unexpected(HttpError(HttpError::Code::tooLarge));
    }
    const QNetworkReply::NetworkError error = reply.error();
    const QVariant statusValue = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    if (status <= 0 || (error != QNetworkReply::NoError && !isHttpStatusError(error))) {
        return std::unexpected(httpTransportError(error, state.tlsErrors));
    }
    state.body.append(reply.readAll());
    if (exceedsLimit(state, state.body.size())) {
        return std::unexpected(HttpError(HttpError::Code::tooLarge));
    }
    HttpResponse response;
    response.statusCode = status;
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        response.headers.emplace_back(name, value);
    }
    response.body = std::move(state.body);
    state.body = QByteArray();
    response.url = reply.url();
    return response;
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const int defaultPortA = a.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    const int defaultPortB = b.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPortA) == b.port(defaultPortB);
}

void removeHeaders(HttpHeaders& headers, std::initializer_list<const char*> names) {
    std::erase_if(headers, [&](const HttpHeader& header) {
        return std::any_of(names.begin(), names.end(), [&](const char* name) {
            return header.first.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0;
        });
    });
}

}  // namespace

HttpClient::HttpClient(Scheduler* scheduler)
    : scheduler_(scheduler), manager_(std::make_unique<QNetworkAccessManager>()), alive_(std::make_shared<bool>(true)) {
    assertMainThread();
    manager_->setCookieJar(new NoCookieJar(manager_.get()));
    manager_->setCache(nullptr);
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_->setStrictTransportSecurityEnabled(false);
}

HttpClient::~HttpClient() {
    *alive_ = false;
    // Requests in flight end as cancelled; their coroutines finish from the
    // event loop without touching the client again.
    const auto replies = manager_->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply* reply : replies) {
        if (!reply->isFinished()) {
            reply->abort();
        }
    }
    manager_.reset();
}

Scheduler& HttpClient::scheduler() const { return scheduler_ != nullptr ? *scheduler_ : Scheduler::main(); }

QCoro::Task<HttpResult> HttpClient::send(HttpRequest request, HttpCancelToken cancel) {
    assertMainThread();
    if (auto invalid = validateRequest(request)) {
        co_return std::unexpected(*invalid);
    }
    if (cancel.isCancelled()) {
        co_return std::unexpected(HttpError(HttpError::Code::cancelled));
    }

    const std::shared_ptr<bool> alive = alive_;
    const auto state = std::make_shared<SendState>();
    state->maxResponseBytes = request.maxResponseBytes;
    const std::weak_ptr<SendState> weakState = state;

    const HttpCancelToken::Registration cancelRegistration = cancel.onCancel([weakState] {
        auto abortOnMain = [weakState] {
            if (auto s = weakState.lock()) {
                s->cancelled = true;
                if (s->reply) {
                    s->reply->abort();
                }
            }
        };
        if (isMainThread()) {
            abortOnMain();
        } else {
            QMetaObject::invokeMethod(QCoreApplication::instance(), abortOnMain, Qt::QueuedConnection);
        }
    });

    CancelOnExit deadline;
    const milliseconds limit = request.totalTimeout.value_or(request.timeout);
    if (limit > milliseconds::zero()) {
        deadline.item = scheduler().postAfter(limit, [weakState] {
            if (auto s = weakState.lock()) {
                s->timedOut = true;
                if (s->reply) {
                    s->reply->abort();
                }
            }
        });
    }

    QUrl url = request.url;
    QByteArray method = request.method;
    QByteArray body = request.body;
    HttpHeaders headers = request.headers;
    for (int redirects = 0;; ++redirects) {
        if (state->timedOut) {
            co_return std::unexpected(HttpError(HttpError::Code::timedOut));
        }
        QNetworkReply* reply = startReply(*manager_, method, buildRequest(url, headers, request.timeout), body);
        state->reply = reply;
        state->body.clear();
        state->tlsErrors.clear();
        watchReply(reply, state);

        co_await reply;

        HttpResult outcome = collectOutcome(*reply, *state, *alive);
        state->reply = nullptr;
        reply->deleteLater();
        co_await ResumeFromEventLoop{};

        if (!*alive || cancel.isCancelled()) {
            co_return std::unexpected(HttpError(HttpError::Code::cancelled));
        }
        if (!outcome || !request.followRedirects || !isRedirectStatus(outcome->statusCode)) {
            co_return outcome;
        }
        const std::optional<QByteArray> location = outcome->header("Location");
        if (!location || location->isEmpty()) {
            co_return outcome;
        }
        if (redirects >= maxRedirects) {
            co_return std::unexpected(HttpError(HttpError::Code::network, QStringLiteral("too many redirects")));
        }
        const QUrl target = url.resolved(QUrl::fromEncoded(*location));
        const bool downgrade = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                               target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (!target.isValid() || !isHttpScheme(target) || target.host().isEmpty() || !target.userInfo().isEmpty() ||
            downgrade) {
            co_return std::unexpected(HttpError(HttpError::Code::network, QStringLiteral("redirect refused")));
        }
        if (!sameOrigin(url, target)) {
            removeHeaders(headers, {"Authorization", "Cookie", "Proxy-Authorization"});
        }
        const int status = outcome->statusCode;
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
            removeHeaders(headers, {"Content-Type", "Content-Encoding", "Content-Language"});
        }
        url = target;
    }
}

}  // namespace framewell::platform
