#include "imaging/catalog/LUTOnlineCatalogLanguage.h"

#include "app/L10nManager.h"

namespace framewell {

LUTOnlineCatalogLanguage catalogLanguage(QStringView identifier) {
    const QString tag = identifier.toString().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (tag.startsWith(u"zh-Hant") || tag.startsWith(u"zh-TW") || tag.startsWith(u"zh-HK")) {
        return LUTOnlineCatalogLanguage::traditionalChinese;
    }
    if (tag.startsWith(u"zh")) {
        return LUTOnlineCatalogLanguage::simplifiedChinese;
    }
    if (tag.startsWith(u"ja")) {
        return LUTOnlineCatalogLanguage::japanese;
    }
    return LUTOnlineCatalogLanguage::english;
}

LUTOnlineCatalogLanguage catalogLanguage(const QStringList& preferredLanguages) {
    return preferredLanguages.isEmpty() ? LUTOnlineCatalogLanguage::english
                                        : catalogLanguage(QStringView(preferredLanguages.front()));
}

LUTOnlineCatalogLanguage userCatalogLanguage() { return catalogLanguage(L10nManager::systemPreferredLanguages()); }

QStringView catalogLanguageKey(LUTOnlineCatalogLanguage language) {
    switch (language) {
    case LUTOnlineCatalogLanguage::simplifiedChinese:
        return u"zh";
    case LUTOnlineCatalogLanguage::traditionalChinese:
        return u"zh-Hant";
    case LUTOnlineCatalogLanguage::japanese:
        return u"ja";
    case LUTOnlineCatalogLanguage::english:
        break;
    }
    return u"en";
}

}  // namespace framewell
