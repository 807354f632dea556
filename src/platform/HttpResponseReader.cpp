#include "platform/HttpResponseReader.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace framewell::platform {

namespace {

constexpr int largestHexDigits = 15;      // 2^60: far above any body this client accepts
constexpr int largestDecimalDigits = 18;  // below 2^63

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) {
        text.chop(1);
    }
    return text;
}

QByteArrayView withoutCarriageReturn(QByteArrayView line) {
    return line.endsWith('\r') ? line.chopped(1) : line;
}

std::optional<qint64> decimal(QByteArrayView text) {
    if (text.isEmpty() || text.size() > largestDecimalDigits) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<qint64> hexadecimal(QByteArrayView text) {
    if (text.isEmpty() || text.size() > largestHexDigits) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

// The comma-separated, trimmed, non-empty elements of every header `name`.
std::vector<QByteArrayView> listValues(const HttpHeaders& headers, QByteArrayView name) {
    std::vector<QByteArrayView> values;
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (QByteArrayView rest = value; !rest.isEmpty();) {
            const qsizetype comma = rest.indexOf(',');
            const QByteArrayView element = trimmed(comma < 0 ? rest : rest.first(comma));
            if (!element.isEmpty()) {
                values.push_back(element);
            }
            rest = comma < 0 ? QByteArrayView() : rest.sliced(comma + 1);
        }
    }
    return values;
}

// "HTTP/1.x 200 reason": the status code, or none.
std::optional<int> statusCode(QByteArrayView line) {
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[7] < '0' || line[7] > '9' || line[8] != ' ') {
        return std::nullopt;
    }
    const QByteArrayView digits = line.sliced(9, 3);
    if (line.size() > 12 && line[12] != ' ') {
        return std::nullopt;
    }
    const std::optional<qint64> code = decimal(digits);
    if (!code || *code < 100 || *code > 599) {
        return std::nullopt;
    }
    return static_cast<int>(*code);
}

}  // namespace

HttpResponseReader::HttpResponseReader(Events events) : events_(std::move(events)) {}

HttpResponseReader::Progress HttpResponseReader::feed(QByteArrayView bytes) {
    while (progress_ == Progress::needMore && !bytes.isEmpty()) {
        switch (stage_) {
        case Stage::head:
            readHead(bytes);
            break;
        case Stage::fixedBody:
        case Stage::chunkData: {
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(remaining_, bytes.size()));
            const QByteArrayView piece = bytes.first(take);
            bytes = bytes.sliced(take);
            remaining_ -= take;
            if (deliver(piece) && remaining_ == 0) {
                stage_ = stage_ == Stage::fixedBody ? Stage::done : Stage::chunkDataEnd;
            }
            break;
        }
        case Stage::bodyToClose:
            deliver(std::exchange(bytes, QByteArrayView()));
            break;
        case Stage::chunkSize:
        case Stage::chunkDataEnd:
        case Stage::trailers: {
            QByteArray line;
            bool lineComplete = false;
            if (!readLine(bytes, line, lineComplete) || !lineComplete) {
                break;
            }
            const QByteArrayView text = withoutCarriageReturn(line);
            if (stage_ == Stage::chunkSize) {
                const qsizetype extension = text.indexOf(';');
                const std::optional<qint64> size = hexadecimal(trimmed(extension < 0 ? text : text.first(extension)));
                if (!size) {
                    progress_ = Progress::malformed;
                } else if (*size == 0) {
                    stage_ = Stage::trailers;
                    remaining_ = maxHeadBytes;  // what the trailers may take in all
                } else {
                    stage_ = Stage::chunkData;
                    remaining_ = *size;
                }
            } else if (stage_ == Stage::chunkDataEnd) {
                if (!text.isEmpty()) {
                    progress_ = Progress::malformed;
                } else {
                    stage_ = Stage::chunkSize;
                }
            } else if (text.isEmpty()) {
                stage_ = Stage::done;
            } else {
                remaining_ -= line.size();
                if (remaining_ < 0) {
                    progress_ = Progress::malformed;
                }
            }
            break;
        }
        case Stage::done:
            bytes = {};
            break;
        }
        if (progress_ == Progress::needMore && stage_ == Stage::done) {
            progress_ = Progress::complete;
        }
    }
    return progress_;
}

HttpResponseReader::Progress HttpResponseReader::closed() {
    if (progress_ == Progress::needMore) {
        progress_ = stage_ == Stage::bodyToClose ? Progress::complete : Progress::malformed;
    }
    return progress_;
}

bool HttpResponseReader::readHead(QByteArrayView& bytes) {
    // Search only where the end of the head can newly appear.
    const qsizetype searchFrom = std::max<qsizetype>(0, pending_.size() - 3);
    const qsizetype room = maxHeadBytes + 4 - pending_.size();
    const qsizetype taken = std::min(bytes.size(), room);
    const qsizetype before = pending_.size();
    pending_.append(bytes.first(taken));

    qsizetype end = -1;
    for (qsizetype i = pending_.indexOf('\n', searchFrom); i >= 0; i = pending_.indexOf('\n', i + 1)) {
        const qsizetype next = i + 1;
        if (next < pending_.size() && pending_[next] == '\n') {
            end = next + 1;
            break;
        }
        if (next + 1 < pending_.size() && pending_[next] == '\r' && pending_[next + 1] == '\n') {
            end = next + 2;
            break;
        }
    }
    if (end < 0) {
        bytes = bytes.sliced(taken);
        if (pending_.size() >= maxHeadBytes + 4) {
            progress_ = Progress::malformed;
        }
        return progress_ == Progress::needMore;
    }
    bytes = bytes.sliced(end - before);
    const QByteArray head = std::exchange(pending_, QByteArray());
    return parseHead(QByteArrayView(head).first(end));
}

bool HttpResponseReader::parseHead(QByteArrayView text) {
    Head head;
    bool statusLine = true;
    for (QByteArrayView rest = text; !rest.isEmpty();) {
        const qsizetype newline = rest.indexOf('\n');
        const QByteArrayView line = withoutCarriageReturn(newline < 0 ? rest : rest.first(newline));
        rest = newline < 0 ? QByteArrayView() : rest.sliced(newline + 1);
        if (statusLine) {
            const std::optional<int> code = statusCode(line);
            if (!code) {
                progress_ = Progress::malformed;
                return false;
            }
            head.statusCode = *code;
            statusLine = false;
            continue;
        }
        if (line.isEmpty()) {
            break;
        }
        // A folded continuation line or a name that is no token is refused.
        const qsizetype colon = line.indexOf(':');
        const QByteArrayView name = colon < 0 ? QByteArrayView() : line.first(colon);
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar) || line.contains('\0')) {
            progress_ = Progress::malformed;
            return false;
        }
        head.headers.emplace_back(name.toByteArray(), trimmed(line.sliced(colon + 1)).toByteArray());
    }

    if (head.statusCode < 200) {
        // An interim answer; the real one follows. A protocol switch was never asked for.
        if (head.statusCode == 101) {
            progress_ = Progress::malformed;
        }
        return progress_ == Progress::needMore;
    }

    const std::vector<QByteArrayView> codings = listValues(head.headers, "Transfer-Encoding");
    const bool chunked = !codings.empty();
    if (chunked && (codings.size() != 1 || codings[0].compare("chunked", Qt::CaseInsensitive) != 0)) {
        progress_ = Progress::malformed;
        return false;
    }
    std::optional<qint64> length;
    for (const QByteArrayView value : listValues(head.headers, "Content-Length")) {
        const std::optional<qint64> parsed = decimal(value);
        if (!parsed || (length && *length != *parsed)) {
            progress_ = Progress::malformed;
            return false;
        }
        length = parsed;
    }
    if (chunked) {
        length.reset();
    }
    head.declaredLength = length.value_or(-1);

    if (!events_.head || !events_.head(head)) {
        progress_ = Progress::stopped;
        return false;
    }
    if (head.statusCode == 204 || head.statusCode == 304) {
        stage_ = Stage::done;
    } else if (chunked) {
        stage_ = Stage::chunkSize;
    } else if (length) {
        remaining_ = *length;
        stage_ = *length == 0 ? Stage::done : Stage::fixedBody;
    } else {
        stage_ = Stage::bodyToClose;
    }
    if (stage_ == Stage::done) {
        progress_ = Progress::complete;
    }
    return true;
}

bool HttpResponseReader::readLine(QByteArrayView& bytes, QByteArray& line, bool& lineComplete) {
    const qsizetype newline = bytes.indexOf('\n');
    const qsizetype taken = newline < 0 ? bytes.size() : newline + 1;
    if (pending_.size() + taken > maxLineBytes) {
        progress_ = Progress::malformed;
        return false;
    }
    pending_.append(bytes.first(taken));
    bytes = bytes.sliced(taken);
    lineComplete = newline >= 0;
    if (lineComplete) {
        pending_.chop(1);
        line = std::exchange(pending_, QByteArray());
    }
    return true;
}

bool HttpResponseReader::deliver(QByteArrayView piece) {
    if (piece.isEmpty()) {
        return true;
    }
    if (!events_.body || !events_.body(piece)) {
        progress_ = Progress::stopped;
        return false;
    }
    return true;
}

}  // namespace framewell::platform
