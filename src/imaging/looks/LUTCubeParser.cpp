#include "imaging/looks/LUTCubeParser.h"

#include "imaging/looks/LUTCanonical.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace framewell {

namespace {

using Color = LUTCanonical::Color;

// A refusal on its way out; converted to the public error at the boundary so
// the inner steps pass only a pointer to a fixed text.
using Category = const char*;

template <typename T>
using Result = std::expected<T, Category>;

// Words for values that are not finite, in lower case; such a token is a
// data value (and refused as one), never a directive.
constexpr std::array<std::string_view, 9> nonFiniteWords = {
    "nan", "+nan", "-nan", "inf", "+inf", "-inf", "infinity", "+infinity", "-infinity"};

bool isNonFiniteWord(std::string_view token) {
    if (token.size() > 9)
        return false;
    char lower[9];
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view folded(lower, token.size());
    return std::find(nonFiniteWords.begin(), nonFiniteWords.end(), folded) != nonFiniteWords.end();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the UTF-8 sequence starting at `at` when it is well formed
// (shortest form, no surrogates, at most U+10FFFF), else 0.
std::size_t validSequenceLength(const unsigned char* at, const unsigned char* end) {
    const unsigned char lead = at[0];
    if (lead < 0x80)
        return 1;
    const auto available = static_cast<std::size_t>(end - at);
    auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < available && at[i] >= low && at[i] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

bool isValidUtf8(const unsigned char* at, const unsigned char* end) {
    while (at < end) {
        const std::size_t length = validSequenceLength(at, end);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// One code point of text already known to be valid UTF-8.
struct CodePoint {
    char32_t value;
    std::size_t length;
};

CodePoint decodeAt(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
        return {lead, 1};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return {value, length};
}

bool isSpace(char32_t c) { return QChar::isSpace(c); }

std::string_view trimLeadingSpace(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        const CodePoint cp = decodeAt(line, i);
        if (!isSpace(cp.value))
            break;
        i += cp.length;
    }
    return line.substr(i);
}

// Splits at runs of white space into `tokens` (cleared first).
void tokenize(std::string_view text, std::vector<std::string_view>& tokens) {
    tokens.clear();
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < text.size()) {
        const CodePoint cp = decodeAt(text, i);
        if (isSpace(cp.value)) {
            if (start != std::string_view::npos)
                tokens.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += cp.length;
    }
    if (start != std::string_view::npos)
        tokens.push_back(text.substr(start));
}

// Moves `i` past a run of ASCII digits; the run's length.
std::size_t skipDigits(std::string_view s, std::size_t& i) {
    const std::size_t from = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    return i - from;
}

// Moves `i` past an optional sign.
void skipSign(std::string_view s, std::size_t& i) {
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
}

// Optional sign; digits with an optional fraction, or a fraction alone;
// optional exponent. ASCII only, the whole token.
bool isPlainDecimal(std::string_view s) {
    std::size_t i = 0;
    skipSign(s, i);
    const std::size_t integerDigits = skipDigits(s, i);
    const bool point = i < s.size() && s[i] == '.';
    if (point)
        ++i;
    const std::size_t fractionDigits = point ? skipDigits(s, i) : 0;
    if (integerDigits == 0 && fractionDigits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        skipSign(s, i);
        if (skipDigits(s, i) == 0)
            return false;
    }
    return i == s.size();
}

// For a plain decimal out of double range: whether it is too large (rather
// than too small to be anything but zero). The decimal order of magnitude
// decides; the exponent saturates so a long exponent cannot overflow.
bool exceedsDoubleRange(std::string_view s) {
    const std::size_t e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::size_t i = e + 1;
        bool negative = false;
        if (s[i] == '+' || s[i] == '-')
            negative = s[i++] == '-';
        for (; i < s.size(); ++i)
            exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    const std::size_t pointAt = mantissa.find('.');
    const auto point = static_cast<long long>(pointAt == std::string_view::npos ? mantissa.size() : pointAt);
    const std::size_t firstAt = mantissa.find_first_of("123456789");
    if (firstAt == std::string_view::npos)
        return false;
    // The decimal order of the first significant digit.
    const auto first = static_cast<long long>(firstAt);
    const long long order = first < point ? point - first - 1 : point - first;
    return order + exponent > 0;
}

Result<float> readNumber(std::string_view token) {
    if (isNonFiniteWord(token))
        return std::unexpected("non_finite");
    if (!isPlainDecimal(token))
        return std::unexpected("invalid_numeric");
    // from_chars reads in the C locale whatever the process locale is; it
    // takes no leading plus.
    const std::string_view digits = token.front() == '+' ? token.substr(1) : token;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        if (exceedsDoubleRange(digits))
            return std::unexpected("non_finite");
        value = 0;  // below the smallest double: nothing a float could hold
    } else if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::unexpected("invalid_numeric");
    }
    if (!std::isfinite(value))
        return std::unexpected("non_finite");
    if (std::fabs(value) > double{LUTCanonical::largestMagnitude})
        return std::unexpected("unsafe_magnitude");
    float single = static_cast<float>(value);
    if (single == 0)
        single = 0;  // no negative zero in a look
    return single;
}

Result<Color> readTriple(std::span<const std::string_view> tokens) {
    if (tokens.size() != 3)
        return std::unexpected("invalid_numeric");
    Color color;
    float* components[] = {&color.red, &color.green, &color.blue};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto number = readNumber(tokens[i]);
        if (!number)
            return std::unexpected(number.error());
        *components[i] = *number;
    }
    return color;
}

// The value of a TITLE line, tokenised as a shell would: quotes group,
// a backslash escapes, "#" outside quotes starts a comment. Exactly "TITLE"
// and one non-empty value are accepted.
Result<QString> readTitle(std::string_view line) {
    enum class Quote { none, single, dual };
    Quote quote = Quote::none;
    std::vector<std::string> tokens;
    std::string current;
    bool open = false;
    std::size_t i = 0;
    auto append = [&](std::size_t at, std::size_t length) { current.append(line.substr(at, length)); };
    while (i < line.size()) {
        const CodePoint cp = decodeAt(line, i);
        if (quote == Quote::single) {
            if (cp.value == U'\'')
                quote = Quote::none;
            else
                append(i, cp.length);
            i += cp.length;
            continue;
        }
        if (quote == Quote::dual) {
            if (cp.value == U'"') {
                quote = Quote::none;
            } else if (cp.value == U'\\') {
                if (i + 1 >= line.size())
                    return std::unexpected("invalid_title");
                const CodePoint next = decodeAt(line, i + 1);
                if (next.value != U'"' && next.value != U'\\' && next.value != U'$' && next.value != U'`')
                    append(i, 1);
                append(i + 1, next.length);
                i += 1 + next.length;
                continue;
            } else {
                append(i, cp.length);
            }
            i += cp.length;
            continue;
        }
        if (cp.value == U'#')
            break;
        if (isSpace(cp.value)) {
            if (open)
                tokens.push_back(std::move(current));
            current.clear();
            open = false;
        } else if (cp.value == U'\'') {
            quote = Quote::single;
            open = true;
        } else if (cp.value == U'"') {
            quote = Quote::dual;
            open = true;
        } else if (cp.value == U'\\') {
            if (i + 1 >= line.size())
                return std::unexpected("invalid_title");
            const CodePoint next = decodeAt(line, i + 1);
            append(i + 1, next.length);
            open = true;
            i += 1 + next.length;
            continue;
        } else {
            append(i, cp.length);
            open = true;
        }
        i += cp.length;
    }
    if (quote != Quote::none)
        return std::unexpected("invalid_title");
    if (open)
        tokens.push_back(std::move(current));
    if (tokens.size() != 2 || tokens[0] != "TITLE" || tokens[1].empty())
        return std::unexpected("invalid_title");
    return QString::fromStdString(tokens[1]);
}

bool isTitleLine(std::string_view trimmed) {
    constexpr std::string_view keyword = "TITLE";
    if (!trimmed.starts_with(keyword))
        return false;
    return trimmed.size() == keyword.size() || trimmed[keyword.size()] == ' ' || trimmed[keyword.size()] == '\t';
}

Result<int> readDimension(std::span<const std::string_view> tokens) {
    if (tokens.size() != 2)
        return std::unexpected("invalid_dimension");
    const std::string_view value = tokens[1];
    if (!std::all_of(value.begin(), value.end(), isDigit))
        return std::unexpected("invalid_dimension");
    long long size = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
    if (error != std::errc() || end != value.data() + value.size())
        return std::unexpected("invalid_dimension");
    if (!LUTCanonical::isSupportedDimension(size))
        return std::unexpected("unsupported_dimension");
    return static_cast<int>(size);
}

// Lines may not be longer than the limit (one carriage return before the
// line feed aside) nor more numerous; checked on the bytes alone.
Result<void> checkLayout(std::string_view text) {
    qsizetype lines = 0;
    std::size_t start = 0;
    auto lineFits = [&](std::size_t end) {
        std::size_t length = end - start;
        if (length > 0 && text[end - 1] == '\r')
            --length;
        return length <= static_cast<std::size_t>(LUTCubeParser::longestLine);
    };
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        if (!lineFits(end))
            return std::unexpected("line_too_long");
        ++lines;
        start = end + 1;
    }
    if (lines > LUTCubeParser::mostLines)
        return std::unexpected("too_many_lines");
    return {};
}

bool startsWithLetterOrUnderscore(std::string_view token) {
    const CodePoint cp = decodeAt(token, 0);
    return cp.value == U'_' || QChar::isLetter(cp.value);
}

struct State {
    bool seenTitle = false;
    bool seenSize = false;
    bool seenMinimum = false;
    bool seenMaximum = false;
    std::optional<QString> title;
    int dimension = 0;
    Color minimum{0, 0, 0};
    Color maximum{1, 1, 1};
    qsizetype rows = 0;
    QByteArray rowBytes;
};

// Marks a directive as seen; a second one is refused.
Result<void> seeOnce(bool& seen) {
    if (seen)
        return std::unexpected("duplicate_directive");
    seen = true;
    return {};
}

Result<void> readLine(std::string_view line, State& state, std::vector<std::string_view>& tokens) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::string_view trimmed = trimLeadingSpace(line);
    if (isTitleLine(trimmed)) {
        if (auto once = seeOnce(state.seenTitle); !once)
            return once;
        auto title = readTitle(trimmed);
        if (!title)
            return std::unexpected(title.error());
        state.title = std::move(*title);
        return {};
    }
    tokenize(trimmed.substr(0, trimmed.find('#')), tokens);
    if (tokens.empty())
        return {};
    const std::string_view first = tokens.front();
    if (first == "LUT_3D_SIZE") {
        if (auto once = seeOnce(state.seenSize); !once)
            return once;
        const auto dimension = readDimension(tokens);
        if (!dimension)
            return std::unexpected(dimension.error());
        state.dimension = *dimension;
        const qsizetype entries = qsizetype{*dimension} * *dimension * *dimension;
        state.rowBytes.reserve(entries * LUTCanonical::entryLength);
        return {};
    }
    if (first == "DOMAIN_MIN" || first == "DOMAIN_MAX") {
        const bool minimum = first == "DOMAIN_MIN";
        if (auto once = seeOnce(minimum ? state.seenMinimum : state.seenMaximum); !once)
            return once;
        const auto triple = readTriple(std::span(tokens).subspan(1));
        if (!triple)
            return std::unexpected(triple.error());
        (minimum ? state.minimum : state.maximum) = *triple;
        return {};
    }
    if (startsWithLetterOrUnderscore(first) && !isNonFiniteWord(first))
        return std::unexpected("unknown_directive");
    // A data row.
    if (!state.seenSize) {
        // A malformed row reports its own fault first.
        if (const auto triple = readTriple(tokens); !triple)
            return std::unexpected(triple.error());
        return std::unexpected("data_before_size");
    }
    const qsizetype entries = qsizetype{state.dimension} * state.dimension * state.dimension;
    if (state.rows == entries)
        return std::unexpected("row_count");
    const auto triple = readTriple(tokens);
    if (!triple)
        return std::unexpected(triple.error());
    LUTCanonical::appendEntry(state.rowBytes, *triple);
    ++state.rows;
    return {};
}

Result<LUTCubePayload> parseBytes(std::string_view input) {
    if (static_cast<qsizetype>(input.size()) > LUTCubeParser::largestInput)
        return std::unexpected("file_too_large");
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    const std::string_view text = input.starts_with(byteOrderMark) ? input.substr(byteOrderMark.size()) : input;
    if (auto layout = checkLayout(text); !layout)
        return std::unexpected(layout.error());
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    if (!isValidUtf8(bytes, bytes + input.size()))
        return std::unexpected("invalid_utf8");

    State state;
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        if (auto line = readLine(text.substr(start, end - start), state, tokens); !line)
            return std::unexpected(line.error());
        start = end + 1;
    }

    if (!state.seenSize)
        return std::unexpected("missing_size");
    if (!LUTCanonical::hasUsableSpan(state.minimum, state.maximum))
        return std::unexpected("invalid_domain");
    if (state.rows != qsizetype{state.dimension} * state.dimension * state.dimension)
        return std::unexpected("row_count");

    LUTCubePayload payload;
    payload.canonicalData = LUTCanonical::encodedHeader(static_cast<quint16>(state.dimension), state.minimum,
                                                        state.maximum);
    payload.canonicalData.append(state.rowBytes);
    payload.title = std::move(state.title);
    payload.dimension = state.dimension;
    payload.sourceByteSize = static_cast<qsizetype>(input.size());
    return payload;
}

}  // namespace

std::expected<LUTCubePayload, LUTCubeValidationError> LUTCubeParser::parse(QByteArrayView bytes) {
    auto result = parseBytes(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
    if (!result)
        return std::unexpected(LUTCubeValidationError{QString::fromLatin1(result.error())});
    return std::move(*result);
}

}  // namespace framewell
