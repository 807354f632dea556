#include "platform/LocaleDateFormat.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace framewell::platform {

namespace {

icu::UnicodeString toUnicode(const QString& text) {
    return {reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size())};
}

QString fromUnicode(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale localeNamed(const QString& name) { return icu::Locale(name.toUtf8().constData()); }

// ICU's formatters keep a calendar they change while formatting, so one
// lock guards the caches and every use of what they hold.
struct Caches {
    std::mutex lock;
    std::map<std::pair<QString, QString>, QString> patterns;
    std::map<std::tuple<QString, QString, QByteArray>, std::unique_ptr<icu::SimpleDateFormat>> formatters;
};

Caches& caches() {
    static Caches instance;
    return instance;
}

}  // namespace

QString LocaleDateFormat::bestPattern(const QString& skeleton, const QString& localeName) {
    Caches& c = caches();
    std::lock_guard guard(c.lock);
    const auto key = std::make_pair(skeleton, localeName);
    if (const auto found = c.patterns.find(key); found != c.patterns.end()) {
        return found->second;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(localeNamed(localeName), status));
    if (U_FAILURE(status) || !generator) {
        return {};
    }
    const icu::UnicodeString pattern = generator->getBestPattern(toUnicode(skeleton), status);
    if (U_FAILURE(status)) {
        return {};
    }
    return c.patterns[key] = fromUnicode(pattern);
}

QString LocaleDateFormat::format(const QDateTime& date, const QString& pattern, const QString& localeName,
                                 const QByteArray& timeZoneId) {
    Caches& c = caches();
    std::lock_guard guard(c.lock);
    auto& formatter = c.formatters[std::make_tuple(pattern, localeName, timeZoneId)];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), localeNamed(localeName), status);
        if (U_FAILURE(status)) {
            c.formatters.erase(std::make_tuple(pattern, localeName, timeZoneId));
            return {};
        }
        made->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId.constData())));
        formatter = std::move(made);
    }
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
    return fromUnicode(text);
}

}  // namespace framewell::platform
