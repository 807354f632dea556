// HttpResponseReader on answers fed whole and byte by byte: what it hands
// over, where it says the answer ends, and what it refuses.
#include "platform/HttpResponseReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace framewell::platform;
using Progress = HttpResponseReader::Progress;

namespace {

struct Outcome {
    Progress progress = Progress::needMore;
    std::optional<HttpResponseReader::Head> head;
    QByteArray body;
    std::vector<qsizetype> pieceSizes;
};

// Feeds `bytes` in pieces of `step` bytes (all at once when 0), then reports
// the close of the connection when `close` is set.
Outcome read(const QByteArray& bytes, qsizetype step, bool close, bool acceptHead = true,
             qsizetype stopAfterBodyBytes = -1) {
    Outcome outcome;
    HttpResponseReader reader({
        .head =
            [&](const HttpResponseReader::Head& head) {
                outcome.head = head;
                return acceptHead;
            },
        .body =
            [&](QByteArrayView piece) {
                outcome.body += piece;
                outcome.pieceSizes.push_back(piece.size());
                return stopAfterBodyBytes < 0 || outcome.body.size() < stopAfterBodyBytes;
            },
    });
    const qsizetype size = step > 0 ? step : std::max<qsizetype>(bytes.size(), 1);
    for (qsizetype at = 0; at < bytes.size() && outcome.progress == Progress::needMore; at += size) {
        outcome.progress = reader.feed(QByteArrayView(bytes).sliced(at, std::min(size, bytes.size() - at)));
    }
    if (close) {
        outcome.progress = reader.closed();
    }
    return outcome;
}

struct AnswerCase {
    const char* name;
    QByteArray bytes;
    bool close;
    Progress progress;
    int status;
    qint64 declaredLength;
    QByteArray body;
};

TEST(HttpResponseReaderTest, HandsOverTheBodyWithoutItsFraming) {
    const AnswerCase cases[] = {
        {"declared length; later bytes ignored", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false,
         Progress::complete, 200, 5, "hello"},
        {"declared length cut short by the close", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", true,
         Progress::malformed, 200, 9, "hello"},
        {"body up to the close", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nto the end", true, Progress::complete, 200, -1,
         "to the end"},
        {"chunked, with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 99\r\n\r\n"
         "4;name=x\r\nabcd\r\nA\r\n0123456789\r\n0\r\nTrailer: t\r\n\r\n",
         false, Progress::complete, 200, -1, "abcd0123456789"},
        {"chunked cut short by the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab", true,
         Progress::malformed, 200, -1, "ab"},
        {"interim answer skipped, bare line feeds",
         "HTTP/1.1 100 Continue\n\nHTTP/1.0 404 Not Found\nContent-Length: 2\n\nno", false, Progress::complete, 404,
         2, "no"},
        {"no body for 204 whatever is declared", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", false,
         Progress::complete, 204, 7, ""},
        {"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, Progress::complete, 200, 0, ""},
        {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok", false,
         Progress::complete, 200, 2, "ok"},
    };
    for (const AnswerCase& c : cases) {
        for (const qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(3)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", fed " << step << " at a time");
            const Outcome outcome = read(c.bytes, step, c.close);
            EXPECT_EQ(outcome.progress, c.progress);
            ASSERT_TRUE(outcome.head);
            EXPECT_EQ(outcome.head->statusCode, c.status);
            EXPECT_EQ(outcome.head->declaredLength, c.declaredLength);
            EXPECT_EQ(outcome.body, c.body);
            for (const qsizetype size : outcome.pieceSizes) {
                EXPECT_LE(size, step > 0 ? step : c.bytes.size());
            }
        }
    }
}

TEST(HttpResponseReaderTest, KeepsTheHeadersAsReceived) {
    const Outcome outcome =
        read("HTTP/1.1 301 Moved\r\nLocation:  https://x/y \r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n\r\n", 0, true);
    ASSERT_TRUE(outcome.head);
    const HttpHeaders expected{{"Location", "https://x/y"}, {"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}};
    EXPECT_EQ(outcome.head->headers, expected);
}

TEST(HttpResponseReaderTest, RefusesWhatItCannotBound) {
    const QByteArray longName(HttpResponseReader::maxHeadBytes, 'a');
    const QByteArray longExtension(HttpResponseReader::maxLineBytes, 'e');
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"no status line", "HTTP/2 200\r\n\r\n"},
        {"status out of range", "HTTP/1.1 999 What\r\n\r\n"},
        {"status not three digits", "HTTP/1.1 2000 OK\r\n\r\n"},
        {"folded header line", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n"},
        {"header without a name", "HTTP/1.1 200 OK\r\n: b\r\n\r\n"},
        {"head too long", "HTTP/1.1 200 OK\r\nX: " + longName + "\r\n\r\n"},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"},
        {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
        {"length too large", "HTTP/1.1 200 OK\r\nContent-Length: 1234567890123456789\r\n\r\n"},
        {"a coding besides chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
        {"protocol switch", "HTTP/1.1 101 Switching Protocols\r\n\r\n"},
        {"chunk size not hexadecimal", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
        {"chunk size line too long",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + longExtension + "\r\nx\r\n0\r\n\r\n"},
        {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nxy\r\n0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.bytes, 0, false).progress, Progress::malformed);
        EXPECT_EQ(read(c.bytes, 7, false).progress, Progress::malformed);
    }
}

TEST(HttpResponseReaderTest, AnEventAnsweringFalseStopsTheReading) {
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef";
    const Outcome refusedHead = read(answer, 0, false, false);
    EXPECT_EQ(refusedHead.progress, Progress::stopped);
    EXPECT_TRUE(refusedHead.body.isEmpty());

    const Outcome stoppedBody = read(answer, 2, false, true, 2);
    EXPECT_EQ(stoppedBody.progress, Progress::stopped);
    EXPECT_EQ(stoppedBody.body, QByteArray("ab"));
}

}  // namespace
