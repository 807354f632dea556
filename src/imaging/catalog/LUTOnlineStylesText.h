#pragma once

#include "imaging/catalog/LUTOnlineCatalogLanguage.h"

#include <QString>
#include <QStringView>

namespace framewell {

// The texts of the online styles panel: title, body, action labels and the
// catalog status line ("title", "body", "idle", "unconfigured",
// "unpublished", "ready", "failed", "cached", "download", "preview",
// "waiting"), each in the catalog's four languages. Like the catalog's own
// texts they follow the system's preferred languages, not the application's
// language setting.
class LUTOnlineStylesText {
public:
    // The text for the user's language, read on every call; the key itself
    // when the table has no such key.
    static QString text(QStringView key);
    static QString text(QStringView key, LUTOnlineCatalogLanguage language);
};

}  // namespace framewell
