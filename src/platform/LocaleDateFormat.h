#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace framewell::platform {

// Dates as text through the ICU library's locale data. Formatters are made
// once per pattern, locale and time zone and kept; thread-safe.
class LocaleDateFormat {
public:
    // The locale's own pattern for a skeleton of fields ("MMddjmm": month,
    // day, the locale's hour cycle and minutes), as ICU's pattern generator
    // gives it. Empty when the generator fails.
    static QString bestPattern(const QString& skeleton, const QString& localeName);

    // `date` written with the ICU `pattern` in the locale's language, in the
    // time zone named by its IANA id (an unknown id is read as GMT). Empty
    // when ICU cannot make the formatter.
    static QString format(const QDateTime& date, const QString& pattern, const QString& localeName,
                          const QByteArray& timeZoneId);
};

}  // namespace framewell::platform
