#include "support/LocalHttpServer.h"

#include "support/SelfSignedIdentity.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace framewell::test {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    default: return "Status";
    }
}

std::optional<RecordedHttpRequest> parseHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        return std::nullopt;
    }
    RecordedHttpRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    const qsizetype query = request.target.indexOf('?');
    request.path = query < 0 ? request.target : request.target.left(query);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            return std::nullopt;
        }
        request.headers.emplace_back(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return request;
}

}  // namespace

ScriptedHttpResponse ScriptedHttpResponse::ok(QByteArray body, platform::HttpHeaders headers) {
    return withStatus(200, std::move(body), std::move(headers));
}

ScriptedHttpResponse ScriptedHttpResponse::withStatus(int code, QByteArray body, platform::HttpHeaders headers) {
    ScriptedHttpResponse response;
    response.status = code;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

ScriptedHttpResponse ScriptedHttpResponse::silent() {
    ScriptedHttpResponse response;
    response.neverAnswer = true;
    return response;
}

ScriptedHttpResponse ScriptedHttpResponse::redirect(int code, QByteArray location) {
    return withStatus(code, {}, {{"Location", std::move(location)}});
}

LocalHttpServer::LocalHttpServer(Transport transport) : transport_(transport) {
    if (transport == Transport::selfSignedTls) {
        // It protects nothing, and no client trusts it, which is the point.
        // Without it every handshake would fail for the wrong reason.
        const SelfSignedIdentity& identity = SelfSignedIdentity::localhost();
        EXPECT_TRUE(identity.isValid()) << identity.error.toStdString();
        auto tls = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(identity.certificate);
        configuration.setPrivateKey(identity.key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(configuration);
        server_ = std::move(tls);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    // Both kinds announce a connection here once it is ready (after the
    // handshake for TLS).
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            serve(socket);
        }
    });
    server_->listen(QHostAddress::LocalHost, 0);
}

LocalHttpServer::~LocalHttpServer() = default;

bool LocalHttpServer::isListening() const { return server_->isListening(); }

quint16 LocalHttpServer::port() const { return server_->serverPort(); }

QUrl LocalHttpServer::url(const QString& pathAndQuery) const {
    const QString scheme = transport_ == Transport::selfSignedTls ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(pathAndQuery));
}

void LocalHttpServer::on(const QByteArray& path, ScriptedHttpResponse response) {
    routes_.insert(path, std::move(response));
}

void LocalHttpServer::setFallback(ScriptedHttpResponse response) { fallback_ = std::move(response); }

void LocalHttpServer::serve(QTcpSocket* socket) {
    // The socket is a child of the server, so it goes at the latest with it.
    auto pending = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending, done] {
        pending->append(socket->readAll());
        if (!*done) {
            *done = handle(socket, *pending);
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

bool LocalHttpServer::handle(QTcpSocket* socket, QByteArray& pending) {
    const qsizetype headEnd = pending.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return false;
    }
    std::optional<RecordedHttpRequest> request = parseHead(pending.left(headEnd));
    if (!request) {
        answer(socket, ScriptedHttpResponse::withStatus(400, "malformed request"));
        return true;
    }
    if (request->header("Transfer-Encoding")) {
        answer(socket, ScriptedHttpResponse::withStatus(501, "chunked bodies are not supported"));
        return true;
    }
    qsizetype length = 0;
    if (const auto declared = request->header("Content-Length")) {
        bool ok = false;
        length = declared->toLongLong(&ok);
        if (!ok || length < 0) {
            answer(socket, ScriptedHttpResponse::withStatus(400, "bad Content-Length"));
            return true;
        }
    }
    const qsizetype bodyStart = headEnd + 4;
    if (pending.size() - bodyStart < length) {
        return false;
    }
    request->body = pending.mid(bodyStart, length);
    requests_.push_back(*request);
    const ScriptedHttpResponse response = routes_.value(request->path, fallback_);
    if (!response.neverAnswer) {
        answer(socket, response);
    }
    return true;
}

void LocalHttpServer::answer(QTcpSocket* socket, const ScriptedHttpResponse& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    if (response.declareLength) {
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    socket->disconnectFromHost();  // after the bytes above are written
}

}  // namespace framewell::test
