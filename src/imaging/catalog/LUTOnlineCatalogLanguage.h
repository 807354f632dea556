#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace framewell {

// The language the online look catalog's own texts are shown in. The catalog
// carries its texts in four languages; every other language reads English.
// These follow the system's preferred languages directly, not the
// application's language setting.
enum class LUTOnlineCatalogLanguage { english, simplifiedChinese, traditionalChinese, japanese };

// The class of a language identifier as the system reports it: "zh-Hant…",
// "zh-TW…" or "zh-HK…" is Traditional Chinese, any other "zh…" Simplified
// Chinese, "ja…" Japanese, everything else English. The tests are
// case-sensitive prefix tests; a POSIX locale name ("zh_TW.UTF-8") is read
// with its "_" as "-".
LUTOnlineCatalogLanguage catalogLanguage(QStringView identifier);

// The class of the first of `preferredLanguages` ("en" when there is none).
LUTOnlineCatalogLanguage catalogLanguage(const QStringList& preferredLanguages);

// The class of the user's first preferred language, read on every call.
LUTOnlineCatalogLanguage userCatalogLanguage();

// The key of a catalog asset's localised texts for `language`: "en", "zh",
// "zh-Hant" or "ja".
QStringView catalogLanguageKey(LUTOnlineCatalogLanguage language);

}  // namespace framewell
