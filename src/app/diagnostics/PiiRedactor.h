#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>

#include <vector>

namespace framewell::PiiRedactor {

// One redaction rule: every match of `regex` is replaced by `templateText`,
// in which "$1", "$2" stand for the text of capture groups 1 and 2 and a
// backslash makes the next character literal.
struct Rule {
    QRegularExpression regex;
    QString templateText;
};

// The ordered rule list, compiled once per process (thread-safe on first use)
// and only read afterwards. Every pattern is matched case-insensitively with
// Unicode meanings of \w, \d, \s and \b.
const std::vector<Rule>& rules();

// Removes personal data from a buffer before it leaves the machine: user names
// in home-folder paths (macOS, Windows and Linux forms), the last two numbers
// of IPv4 addresses, the last three octets of MAC addresses, e-mail addresses,
// credential values (tokens, keys, secrets, passwords) in query strings and
// key=value fields, bearer tokens and JSON token and password values. The
// bytes are read as UTF-8 leniently: every damaged sequence becomes U+FFFD
// and the rest is redacted, so the result is always valid UTF-8 and never
// carries what the rules remove. Meant for text; binary data comes out
// altered. Never fails; callable from any thread.
QByteArray redact(QByteArrayView bytes);

// The same rules applied to text already decoded.
QString redactText(const QString& text);

}  // namespace framewell::PiiRedactor
