#include "app/diagnostics/PiiRedactor.h"

#include <QRegularExpressionMatch>
#include <QStringDecoder>

namespace framewell::PiiRedactor {

namespace {

struct RuleText {
    const char16_t* pattern;
    const char16_t* templateText;
};

// Applied in this order: a later rule sees what earlier rules wrote (a query
// value holding an e-mail address becomes "<EMAIL_REDACTED>" and then
// "<REDACTED>"). Every backslash below is one backslash of the stored text.
constexpr RuleText kRuleTexts[] = {
    // macOS home folder: the user name between "/Users/" and the next "/".
    {uR"(/Users/[^/\s]+/)", uR"(/Users/<REDACTED>/)"},
    // Linux home folder, the same way.
    {uR"(/home/[^/\s]+/)", uR"(/home/<REDACTED>/)"},
    // Windows profile folder; the drive letter stays.
    {uR"(([A-Za-z]):\\Users\\[^\\]+\\)", uR"($1:\\Users\\<REDACTED>\\)"},
    // IPv4 address: the network half stays.
    {uR"(\b(\d{1,3})\.(\d{1,3})\.\d{1,3}\.\d{1,3}\b)", uR"($1.$2.X.X)"},
    // MAC address: the vendor prefix stays.
    {uR"(\b([0-9A-Fa-f]{2}:[0-9A-Fa-f]{2}:[0-9A-Fa-f]{2}):[0-9A-Fa-f]{2}:[0-9A-Fa-f]{2}:[0-9A-Fa-f]{2}\b)",
     uR"($1:XX:XX:XX)"},
    // E-mail address, whole.
    {uR"([\w._%+-]+@[\w.-]+\.[A-Za-z]{2,})", uR"(<EMAIL_REDACTED>)"},
    // Query parameters with a credential name; separator and name stay as written.
    {uR"(([?&])(token|session|key|auth|password|passwd|pwd|secret|jwt|bearer)=([^&\s]+))", uR"($1$2=<REDACTED>)"},
    // Any name=value field whose name holds token, code, secret, key or a
    // password word, at the start of the text or after a query separator, a
    // cookie separator, white space or a quote. The value ends at the next
    // separator, white space or quote.
    {uR"((^|[?&;\s"'])([\w.-]*(?:token|code|secret|key|password|passwd|pwd)[\w.-]*)=[^&;\s"']+)", uR"($1$2=<REDACTED>)"},
    // Bearer credentials of an Authorization header, also as a JSON member.
    {uR"((Authorization"?\s*:\s*"?Bearer\s+)[^\s"']+)", uR"($1<REDACTED>)"},
    // JSON string values of members whose name holds "token" or a password
    // word; an empty value stays empty.
    {uR"(("[\w.-]*(?:token|password|passwd|pwd)[\w.-]*"\s*:\s*")(?:[^"\\]|\\.)+")", uR"($1<REDACTED>")"},
};

std::vector<Rule> buildRules() {
    std::vector<Rule> built;
    built.reserve(std::size(kRuleTexts));
    for (const RuleText& text : kRuleTexts) {
        Rule rule{QRegularExpression(QString::fromUtf16(text.pattern),
                                     QRegularExpression::CaseInsensitiveOption
                                         | QRegularExpression::UseUnicodePropertiesOption),
                  QString::fromUtf16(text.templateText)};
        // Compiles now, while only this thread sees the rule; afterwards
        // every thread only reads the compiled pattern.
        rule.regex.optimize();
        if (rule.regex.isValid()) {
            built.push_back(std::move(rule));
        }
    }
    return built;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Appends the template with "$n" replaced by group n (as many digits as still
// name an existing group) and "\x" by x.
void appendExpanded(QString& out, QStringView templateText, const QRegularExpressionMatch& match, int groupCount) {
    const qsizetype size = templateText.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = templateText[i];
        if (c == u'\\') {
            if (i + 1 < size) {
                out += templateText[++i];
            }
            continue;
        }
        if (c == u'$' && i + 1 < size && isAsciiDigit(templateText[i + 1])) {
            int group = templateText[++i].unicode() - u'0';
            while (i + 1 < size && isAsciiDigit(templateText[i + 1])) {
                const int longer = group * 10 + (templateText[i + 1].unicode() - u'0');
                if (longer > groupCount) {
                    break;
                }
                group = longer;
                ++i;
            }
            if (group <= groupCount) {
                out += match.capturedView(group);
            }
            continue;
        }
        out += c;
    }
}

QString applyRule(const Rule& rule, const QString& text) {
    const int groupCount = rule.regex.captureCount();
    QString out;
    qsizetype copiedUpTo = 0;
    bool matched = false;
    QRegularExpressionMatchIterator it = rule.regex.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!matched) {
            out.reserve(text.size());
            matched = true;
        }
        out += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        appendExpanded(out, rule.templateText, match, groupCount);
        copiedUpTo = match.capturedEnd();
    }
    if (!matched) {
        return text;
    }
    out += QStringView(text).mid(copiedUpTo);
    return out;
}

}  // namespace

const std::vector<Rule>& rules() {
    static const std::vector<Rule> built = buildRules();
    return built;
}

QString redactText(const QString& text) {
    QString current = text;
    for (const Rule& rule : rules()) {
        current = applyRule(rule, current);
    }
    return current;
}

QByteArray redact(QByteArrayView bytes) {
    // A leading byte-order mark is kept as a character, so valid input
    // survives the round trip byte for byte where no rule matches. Damaged
    // sequences become U+FFFD (the decoder's default), and the text around
    // them is redacted like any other: a file read while being written ends
    // in a cut character, and its addresses must not go out because of it.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    return redactText(text).toUtf8();
}

}  // namespace framewell::PiiRedactor
