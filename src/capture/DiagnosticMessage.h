#pragma once

#include <QColor>
#include <QHashFunctions>
#include <QString>

namespace framewell {

// One line of a diagnostics list. Its identity is the pair (icon, text); the
// tint takes no part in it, so the same line re-tinted is the same line.
// `id()` is the joined display id; equality never compares it, because icon
// "a_b" with text "c" and icon "a" with text "b_c" are different lines.
struct DiagnosticMessage {
    QString icon;  // symbol image name shown before the line
    QString text;
    QColor color;  // tint of the line

    QString id() const { return icon + QLatin1Char('_') + text; }

    friend bool operator==(const DiagnosticMessage& a, const DiagnosticMessage& b) {
        return a.icon == b.icon && a.text == b.text;
    }
};

inline size_t qHash(const DiagnosticMessage& message, size_t seed = 0) {
    return qHashMulti(seed, message.icon, message.text);
}

}  // namespace framewell
