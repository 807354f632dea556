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
// credential values in query strings and key=value fields, bearer tokens and
// JSON token values. Input that is not valid UTF-8 is returned unchanged, so
// callers may pass every file of a bundle, binary ones included, without
// sorting them first. Never fails; callable from any thread.
QByteArray redact(QByteArrayView bytes);

// The same rules applied to text already decoded.
QString redactText(const QString& text);

}  // namespace framewell::PiiRedactor
