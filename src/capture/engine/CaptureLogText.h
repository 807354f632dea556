#pragma once

#include <QLocale>
#include <QString>

#include <cmath>

namespace framewell::captureLogText {

// How the capture logs print values, shared by the engine's files.

inline QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The shortest text that reads back as the same value, with ".0" on whole
// numbers ("60.0", "59.94", "0.016666666666666666").
inline QString decimalText(double value) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    }
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace framewell::captureLogText
