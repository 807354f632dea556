#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace framewell::test {

// One request as the server read it.
struct RecordedHttpRequest {
    QByteArray method;
    QByteArray target;  // as sent: path and query
    QByteArray path;    // the target without its query
    platform::HttpHeaders headers;  // in the order received
    QByteArray body;

    std::optional<QByteArray> header(QByteArrayView name) const { return platform::findHttpHeader(headers, name); }
};

// What the server answers to a path.
struct ScriptedHttpResponse {
    int status = 200;
    platform::HttpHeaders headers;
    QByteArray body;
    bool neverAnswer = false;    // read the request, then keep the connection open and say nothing
    bool declareLength = true;   // false: no Content-Length, the body ends when the connection closes

    static ScriptedHttpResponse ok(QByteArray body, platform::HttpHeaders headers = {});
    static ScriptedHttpResponse withStatus(int code, QByteArray body = {}, platform::HttpHeaders headers = {});
    static ScriptedHttpResponse silent();
    static ScriptedHttpResponse redirect(int code, QByteArray location);
};

// An HTTP/1.1 server on 127.0.0.1 (any free port) for tests: it parses each
// request (request line, headers, Content-Length body), records it and
// answers with the response scripted for its path, then closes the
// connection. Chunked request bodies are refused (501). With selfSignedTls
// it speaks TLS with a certificate no client trusts.
class LocalHttpServer {
public:
    enum class Transport { plain, selfSignedTls };

    explicit LocalHttpServer(Transport transport = Transport::plain);
    ~LocalHttpServer();

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" (https with TLS) followed by `pathAndQuery`.
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;

    // Every request for `path` (query ignored) gets `response`.
    void on(const QByteArray& path, ScriptedHttpResponse response);
    // The answer for paths without a script; 404 at first.
    void setFallback(ScriptedHttpResponse response);

    const std::vector<RecordedHttpRequest>& requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket);
    // Answers true once a whole request was read (and answered or ignored).
    bool handle(QTcpSocket* socket, QByteArray& pending);
    static void answer(QTcpSocket* socket, const ScriptedHttpResponse& response);

    Transport transport_;
    std::unique_ptr<QTcpServer> server_;
    QHash<QByteArray, ScriptedHttpResponse> routes_;
    ScriptedHttpResponse fallback_ = ScriptedHttpResponse::withStatus(404, "not found");
    std::vector<RecordedHttpRequest> requests_;
};

}  // namespace framewell::test
