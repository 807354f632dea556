#include "platform/json/JsonReader.h"

#include "platform/json/JsonArray.h"
#include "platform/json/JsonObject.h"

#include <QSet>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace framewell::platform {

namespace {

using Code = JsonReadError::Code;

// The deepest nesting any caller may ask for: the scan recurses once a level.
constexpr int depthCeiling = 512;

bool isWhitespace(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

bool endsToken(char byte) { return isWhitespace(byte) || byte == ',' || byte == ']' || byte == '}'; }

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

int hexValue(char byte) {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

// A number as RFC 8259 writes it; `integral` when it has neither fraction
// nor exponent.
bool isJsonNumber(std::string_view token, bool& integral) {
    std::size_t i = 0;
    const auto digitsFrom = [&](std::size_t from) {
        std::size_t end = from;
        while (end < token.size() && isDigit(token[end])) {
            ++end;
        }
        return end;
    };
    if (i < token.size() && token[i] == '-') {
        ++i;
    }
    if (i == token.size()) {
        return false;
    }
    if (token[i] == '0') {
        ++i;
    } else if (token[i] >= '1' && token[i] <= '9') {
        i = digitsFrom(i);
    } else {
        return false;
    }
    integral = true;
    if (i < token.size() && token[i] == '.') {
        const std::size_t end = digitsFrom(i + 1);
        if (end == i + 1) {
            return false;
        }
        i = end;
        integral = false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            ++i;
        }
        const std::size_t end = digitsFrom(i);
        if (end == i) {
            return false;
        }
        i = end;
        integral = false;
    }
    return i == token.size();
}

class Scanner {
public:
    Scanner(QByteArrayView document, const JsonReader::Limits& limits)
        : data_(document.data()),
          size_(document.size()),
          maximumDepth_(std::min(limits.maximumDepth, depthCeiling)),
          maximumValues_(limits.maximumValues) {}

    std::expected<JsonValue, JsonReadError> document() {
        auto top = value(0);
        if (!top) {
            return top;
        }
        skipWhitespace();
        if (position_ != size_) {
            return fail(Code::trailingBytes);
        }
        return top;
    }

private:
    std::unexpected<JsonReadError> fail(Code code) const { return failAt(code, position_); }
    static std::unexpected<JsonReadError> failAt(Code code, qsizetype offset) {
        return std::unexpected(JsonReadError{code, offset});
    }

    void skipWhitespace() {
        while (position_ < size_ && isWhitespace(data_[position_])) {
            ++position_;
        }
    }

    std::expected<JsonValue, JsonReadError> value(int depth) {
        ++valueCount_;
        if (depth > maximumDepth_ || valueCount_ > maximumValues_) {
            return fail(Code::bounds);
        }
        skipWhitespace();
        if (position_ == size_) {
            return fail(Code::syntax);
        }
        switch (data_[position_]) {
        case '"': {
            auto text = string();
            if (!text) {
                return std::unexpected(text.error());
            }
            return JsonValue::fromString(std::move(*text));
        }
        case '[':
            return array(depth);
        case '{':
            return object(depth);
        default:
            return scalar();
        }
    }

    std::expected<JsonValue, JsonReadError> array(int depth) {
        ++position_;
        skipWhitespace();
        std::vector<JsonValue> elements;
        if (position_ < size_ && data_[position_] == ']') {
            ++position_;
            return JsonValue::fromArray(JsonArray(std::move(elements)));
        }
        for (;;) {
            auto element = value(depth + 1);
            if (!element) {
                return element;
            }
            elements.push_back(std::move(*element));
            skipWhitespace();
            if (position_ == size_) {
                return fail(Code::syntax);
            }
            if (data_[position_] == ']') {
                ++position_;
                return JsonValue::fromArray(JsonArray(std::move(elements)));
            }
            if (data_[position_] != ',') {
                return fail(Code::syntax);
            }
            ++position_;
        }
    }

    std::expected<JsonValue, JsonReadError> object(int depth) {
        ++position_;
        skipWhitespace();
        std::vector<JsonObject::Member> members;
        members.reserve(8);
        if (position_ < size_ && data_[position_] == '}') {
            ++position_;
            return JsonValue::fromObject(JsonObject(std::move(members)));
        }
        // Small objects are searched in place; a large one gets a set.
        constexpr std::size_t searchedInPlace = JsonObject::searchedInPlace;
        QSet<QString> seen;
        for (;;) {
            skipWhitespace();
            const qsizetype keyStart = position_;
            auto key = string();
            if (!key) {
                return std::unexpected(key.error());
            }
            // Plain ASCII text is already in normalisation form C.
            QString normalized =
                lastStringWasPlain_ ? std::move(*key) : std::move(*key).normalized(QString::NormalizationForm_C);
            const bool repeated =
                members.size() < searchedInPlace
                    ? std::any_of(members.begin(), members.end(),
                                  [&](const JsonObject::Member& member) { return member.first == normalized; })
                    : seen.contains(normalized);
            if (repeated) {
                return failAt(Code::duplicateKey, keyStart);
            }
            if (members.size() + 1 == searchedInPlace) {
                for (const JsonObject::Member& member : members) {
                    seen.insert(member.first);
                }
            }
            if (members.size() + 1 >= searchedInPlace) {
                seen.insert(normalized);
            }
            skipWhitespace();
            if (position_ == size_ || data_[position_] != ':') {
                return fail(Code::syntax);
            }
            ++position_;
            auto member = value(depth + 1);
            if (!member) {
                return member;
            }
            members.emplace_back(std::move(normalized), std::move(*member));
            skipWhitespace();
            if (position_ == size_) {
                return fail(Code::syntax);
            }
            if (data_[position_] == '}') {
                ++position_;
                return JsonValue::fromObject(JsonObject(std::move(members)));
            }
            if (data_[position_] != ',') {
                return fail(Code::syntax);
            }
            ++position_;
        }
    }

    // A number, true, false or null: everything up to the next white space,
    // ',', ']' or '}' must be one of them.
    std::expected<JsonValue, JsonReadError> scalar() {
        const qsizetype start = position_;
        while (position_ < size_ && !endsToken(data_[position_])) {
            ++position_;
        }
        const std::string_view token(data_ + start, static_cast<std::size_t>(position_ - start));
        if (token.empty()) {
            return fail(Code::emptyToken);
        }
        if (token == "true" || token == "false") {
            return JsonValue::fromBool(token == "true");
        }
        if (token == "null") {
            return JsonValue();
        }
        bool integral = false;
        if (!isJsonNumber(token, integral)) {
            return failAt(Code::invalidLiteral, start);
        }
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (integral) {
            qint64 integer = 0;
            const auto [end, error] = std::from_chars(first, last, integer);
            if (error == std::errc() && end == last) {
                return JsonValue::fromInteger(integer);
            }
            // Too long for 64 bits: it stays a number, as a double.
        }
        double number = 0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end != last) {
            return failAt(Code::numberOutOfRange, start);
        }
        return JsonValue::fromDouble(number);
    }

    // A text from its opening to its closing quote. The closing quote is
    // found first (a backslash hides the byte after it); only then is the
    // content decoded.
    std::expected<QString, JsonReadError> string() {
        if (position_ == size_ || data_[position_] != '"') {
            return fail(Code::syntax);
        }
        const qsizetype open = position_;
        qsizetype at = open + 1;
        bool plain = true;
        for (;;) {
            if (at >= size_) {
                return failAt(Code::unterminatedString, open);
            }
            // Runs up to the next quote or backslash, found with memchr.
            const char* quote = static_cast<const char*>(std::memchr(data_ + at, '"', static_cast<std::size_t>(size_ - at)));
            if (quote == nullptr) {
                return failAt(Code::unterminatedString, open);
            }
            const qsizetype quoteAt = quote - data_;
            const char* backslash =
                static_cast<const char*>(std::memchr(data_ + at, '\\', static_cast<std::size_t>(quoteAt - at)));
            const qsizetype runEnd = backslash == nullptr ? quoteAt : backslash - data_;
            plain = plain && std::all_of(data_ + at, data_ + runEnd, [](char byte) {
                        return static_cast<unsigned char>(byte) >= 0x20 && static_cast<unsigned char>(byte) < 0x80;
                    });
            if (backslash == nullptr) {
                at = quoteAt;
                break;
            }
            // The byte after a backslash is part of its escape, a quote too.
            plain = false;
            at = runEnd + 2;
        }
        position_ = at + 1;
        lastStringWasPlain_ = plain;
        if (plain) {
            return plainText(std::string_view(data_ + open + 1, static_cast<std::size_t>(at - open - 1)));
        }
        return decode(open + 1, at);
    }

    // Short plain texts recur (keys above all): each is made once per
    // document and shared.
    QString plainText(std::string_view bytes) {
        constexpr std::size_t sharedUpTo = 32;
        if (bytes.size() > sharedUpTo) {
            return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        }
        const auto [it, added] = plainTexts_.try_emplace(bytes);
        if (added) {
            it->second = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        }
        return it->second;
    }

    std::expected<QString, JsonReadError> decode(qsizetype from, qsizetype to) const {
        QString text;
        text.reserve(to - from);
        qsizetype at = from;
        const auto byteAt = [this](qsizetype i) { return static_cast<unsigned char>(data_[i]); };
        const auto readHex4 = [&](qsizetype i) -> int {
            if (to - i < 4) {
                return -1;
            }
            int unit = 0;
            for (int k = 0; k < 4; ++k) {
                const int digit = hexValue(data_[i + k]);
                if (digit < 0) {
                    return -1;
                }
                unit = unit * 16 + digit;
            }
            return unit;
        };
        while (at < to) {
            const unsigned char byte = byteAt(at);
            if (byte < 0x20) {
                return failAt(Code::controlCharacter, at);
            }
            if (byte == '\\') {
                const qsizetype escape = at;
                const char kind = data_[at + 1];
                at += 2;
                switch (kind) {
                case '"':
                    text.append(QLatin1Char('"'));
                    continue;
                case '\\':
                    text.append(QLatin1Char('\\'));
                    continue;
                case '/':
                    text.append(QLatin1Char('/'));
                    continue;
                case 'b':
                    text.append(QChar(0x08));
                    continue;
                case 'f':
                    text.append(QChar(0x0C));
                    continue;
                case 'n':
                    text.append(QChar(0x0A));
                    continue;
                case 'r':
                    text.append(QChar(0x0D));
                    continue;
                case 't':
                    text.append(QChar(0x09));
                    continue;
                case 'u':
                    break;
                default:
                    return failAt(Code::invalidEscape, escape);
                }
                const int unit = readHex4(at);
                if (unit < 0 || QChar::isLowSurrogate(static_cast<char32_t>(unit))) {
                    return failAt(Code::invalidEscape, escape);
                }
                at += 4;
                if (QChar::isHighSurrogate(static_cast<char32_t>(unit))) {
                    const int low = (to - at >= 6 && data_[at] == '\\' && data_[at + 1] == 'u') ? readHex4(at + 2) : -1;
                    if (low < 0 || !QChar::isLowSurrogate(static_cast<char32_t>(low))) {
                        return failAt(Code::invalidEscape, escape);
                    }
                    text.append(QChar(static_cast<char16_t>(unit)));
                    text.append(QChar(static_cast<char16_t>(low)));
                    at += 6;
                    continue;
                }
                text.append(QChar(static_cast<char16_t>(unit)));
                continue;
            }
            if (byte < 0x80) {
                text.append(QLatin1Char(static_cast<char>(byte)));
                ++at;
                continue;
            }
            // UTF-8, shortest form only, no surrogates, at most U+10FFFF.
            int length = 0;
            char32_t scalar = 0;
            unsigned char lowest = 0x80;
            unsigned char highest = 0xBF;
            if (byte >= 0xC2 && byte <= 0xDF) {
                length = 2;
                scalar = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                length = 3;
                scalar = byte & 0x0F;
                lowest = byte == 0xE0 ? 0xA0 : 0x80;
                highest = byte == 0xED ? 0x9F : 0xBF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                length = 4;
                scalar = byte & 0x07;
                lowest = byte == 0xF0 ? 0x90 : 0x80;
                highest = byte == 0xF4 ? 0x8F : 0xBF;
            } else {
                return failAt(Code::invalidUtf8, at);
            }
            if (to - at < length) {
                return failAt(Code::invalidUtf8, at);
            }
            for (int k = 1; k < length; ++k) {
                const unsigned char next = byteAt(at + k);
                if (next < (k == 1 ? lowest : 0x80) || next > (k == 1 ? highest : 0xBF)) {
                    return failAt(Code::invalidUtf8, at);
                }
                scalar = (scalar << 6) | (next & 0x3F);
            }
            text.append(QChar::fromUcs4(scalar));
            at += length;
        }
        return text;
    }

    const char* data_;
    qsizetype size_;
    int maximumDepth_;
    qsizetype maximumValues_;
    qsizetype position_ = 0;
    qsizetype valueCount_ = 0;
    // Whether the text last read had neither escapes nor bytes outside
    // printable ASCII.
    bool lastStringWasPlain_ = false;
    // Texts by their bytes in the document (which outlives the scan).
    std::unordered_map<std::string_view, QString> plainTexts_;
};

}  // namespace

std::expected<JsonValue, JsonReadError> JsonReader::read(QByteArrayView document, const Limits& limits,
                                                         TopLevel topLevel) {
    if (document.isEmpty() || document.size() > limits.maximumBytes) {
        return std::unexpected(JsonReadError{Code::size, 0});
    }
    auto top = Scanner(document, limits).document();
    if (top && topLevel == TopLevel::container && !top->isArray() && !top->isObject()) {
        return std::unexpected(JsonReadError{Code::scalarDocument, 0});
    }
    return top;
}

}  // namespace framewell::platform
