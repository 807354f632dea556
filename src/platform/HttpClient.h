#pragma once

#include "platform/Scheduler.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace framewell::platform {

// One header line as sent or received: name and value bytes, in order.
using HttpHeader = std::pair<QByteArray, QByteArray>;
using HttpHeaders = std::vector<HttpHeader>;

// The value of the first header called `name` (compared without regard to
// letter case), or none.
std::optional<QByteArray> findHttpHeader(const HttpHeaders& headers, QByteArrayView name);

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;  // http or https, with a host and without user information
    // Sent in this order; a repeated name is joined into one line with ", ".
    // Content-Length, Transfer-Encoding and Host belong to the transport and
    // are refused (invalidRequest).
    HttpHeaders headers;
    QByteArray body;
    // Longest pause without any data moving; also the whole exchange's limit
    // unless totalTimeout is given. Zero or less: no limit.
    std::chrono::milliseconds timeout{60'000};
    // By default a 3xx answer is returned as it is. When true, redirects are
    // followed (at most 10; never from https to http; credentials and cookies
    // set by the caller are not carried to another origin).
    bool followRedirects = false;
    // Limit on the whole exchange, redirects included, when it should differ
    // from `timeout` (an upload may pause briefly but run long).
    std::optional<std::chrono::milliseconds> totalTimeout;
    // An answer whose body would exceed this many bytes is abandoned (tooLarge).
    std::optional<qint64> maxResponseBytes;
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;
    QUrl url;  // where the answer came from (after redirects, when followed)

    std::optional<QByteArray> header(QByteArrayView name) const { return findHttpHeader(headers, name); }
};

struct HttpError {
    enum class Code {
        invalidUrl,        // not an http(s) URL with a host, or carries user information
        invalidRequest,    // a method or header that cannot be sent as it is (e.g. holds a line break)
        timedOut,
        cancelled,
        connectionFailed,  // no connection: refused, unknown host, unreachable, proxy failure
        tlsFailed,         // handshake failed; certificate problems are never ignored
        tooLarge,          // the answer passed maxResponseBytes
        network,           // any other transport failure (connection lost mid-way, bad redirect, ...)
    };

    HttpError() = default;
    explicit HttpError(Code c, QString detail = {});

    Code code = Code::network;
    QString description;  // short English text for logs; says nothing of the URL or the headers

    // Errors of the same code are equal; the description is only for logs.
    friend bool operator==(const HttpError& a, const HttpError& b) { return a.code == b.code; }
};

QString describe(HttpError::Code code);

// Why a request with this method, URL and headers cannot be sent as it is
// (not an http(s) URL with a host, user information in the URL, a method or
// header that is no token or holds a line break, a transport header); none
// when it can.
std::optional<HttpError> validateHttpRequest(const QByteArray& method, const QUrl& url, const HttpHeaders& headers);

// Lets a caller stop a request in flight. Copies share one state; a
// default-constructed token is a fresh, uncancelled one. cancel() may be
// called from any thread; callbacks run on the cancelling thread.
class HttpCancelToken {
    struct State;

public:
    HttpCancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Keeps a callback registered while it lives; move-only.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();
        void reset();

    private:
        friend class HttpCancelToken;
        Registration(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::weak_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    // Runs `callback` once when the token is cancelled; at once (on this
    // thread) when it already is.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

private:
    std::shared_ptr<State> state_;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// What higher code sends HTTP requests through, so it can be tested with a
// scripted transport. Any status code is a response; only transport
// failures are errors.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResult> send(HttpRequest request, HttpCancelToken cancel = {}) = 0;
};

// HTTP over Qt Network with the settings every service of the system wants:
// no cookies are stored or sent, nothing is cached, redirects are refused
// unless the request asks for them, TLS errors fail the request. Lives on
// the main thread and owns its own QNetworkAccessManager.
//
// Qt adds its own transport headers (Host, Connection, Accept-Encoding,
// Accept-Language, and User-Agent when the request has none) and decodes
// compressed answers.
//
// Each request is bounded twice: Qt's transfer timeout (no data for
// `timeout`) and an overall deadline on the scheduler, so tests can drive it
// on virtual time. The result is delivered from the event loop, never from
// inside a reply's signal, so the caller may destroy the client at once.
// Destroying the client ends its requests in flight as cancelled.
class HttpClient final : public HttpTransport {
public:
    static constexpr int maxRedirects = 10;

    // `scheduler` times the overall deadline; nullptr means Scheduler::main()
    // at the time of each send.
    explicit HttpClient(Scheduler* scheduler = nullptr);
    ~HttpClient() override;

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    QCoro::Task<HttpResult> send(HttpRequest request, HttpCancelToken cancel = {}) override;

private:
    Scheduler& scheduler() const;

    Scheduler* scheduler_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::shared_ptr<bool> alive_;  // false once the destructor runs; requests in flight check it
};

}  // namespace framewell::platform
