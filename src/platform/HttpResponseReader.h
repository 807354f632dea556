#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace framewell::platform {

// Reads one HTTP/1.1 answer to a GET from the bytes of its connection, as
// they arrive: the status line and headers first (interim 1xx answers are
// skipped), then the body's bytes without their framing, delimited by
// Content-Length, by chunked transfer coding, or by the connection's close.
// Body bytes are handed over as views into the bytes fed, never copied, so
// no piece is longer than the feed that carried it.
//
// Everything it reads comes from the server, so every part is bounded: a
// head over maxHeadBytes, a chunk-size or trailer line over maxLineBytes, a
// length that is no plain decimal (or disagrees with another one), a
// transfer coding other than chunked, or a protocol switch is malformed.
class HttpResponseReader {
public:
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    static constexpr qsizetype maxLineBytes = 4 * 1024;

    struct Head {
        int statusCode = 0;
        qint64 declaredLength = -1;  // Content-Length; -1 when absent or overridden by chunked coding
        HttpHeaders headers;         // in the order received
    };

    // What the reader passes on. Answering false stops the reading at once
    // (stopped); neither is called again afterwards.
    struct Events {
        std::function<bool(const Head& head)> head;
        std::function<bool(QByteArrayView piece)> body;
    };

    enum class Progress {
        needMore,   // the answer is not complete yet
        complete,   // the whole answer has been read; bytes after it are ignored
        stopped,    // an event answered false
        malformed,  // the bytes are no answer this reader accepts
    };

    explicit HttpResponseReader(Events events);

    // Takes the next bytes of the connection.
    Progress feed(QByteArrayView bytes);
    // The connection has ended: complete when the body runs to the close,
    // malformed when the answer was cut short.
    Progress closed();

    Progress progress() const { return progress_; }

private:
    enum class Stage { head, fixedBody, bodyToClose, chunkSize, chunkData, chunkDataEnd, trailers, done };

    bool readHead(QByteArrayView& bytes);
    bool parseHead(QByteArrayView text);
    bool readLine(QByteArrayView& bytes, QByteArray& line, bool& lineComplete);
    bool deliver(QByteArrayView piece);

    Events events_;
    Progress progress_ = Progress::needMore;
    Stage stage_ = Stage::head;
    QByteArray pending_;  // an unfinished head or line
    qint64 remaining_ = 0;  // bytes left of the fixed body or the current chunk
};

}  // namespace framewell::platform
