#include "capture/FormatVariant.h"

#include "app/L10nManager.h"

#include <array>

namespace framewell {

namespace {

struct FourCCName {
    std::array<const char*, 3> codes;  // unused slots are null
    const char* description;
};

// Compared exactly and in this order. svuy and v024 are yuvs and 420v with
// their bytes reversed, as some drivers report them.
const std::array<FourCCName, 8> fourCCNames{{
    {{"svuy", nullptr, nullptr}, "SVUY \u2014 legacy alias for YUVS"},
    {{"yuvs", nullptr, nullptr}, "YUVS \u2014 YUV 4:2:2"},
    {{"v024", nullptr, nullptr}, "V024 \u2014 legacy alias for 420v"},
    {{"2vuy", nullptr, nullptr}, "2VUY \u2014 YUV 4:2:2"},
    {{"yuy2", "YUY2", nullptr}, "YUY2 \u2014 YUV 4:2:2"},
    {{"dmb1", "jpeg", "MJPG"}, "MJPEG"},
    {{"420v", "420f", nullptr}, "YUV 4:2:0"},
    {{"BGRA", nullptr, nullptr}, "BGRA 32-bit"},
}};

}  // namespace

QString formatVariantID(int formatIndex, const QString& fourCC) {
    return QString::number(formatIndex) + QLatin1Char('_') + fourCC;
}

QString FormatVariant::fourCCDescription(const QString& fourCC) {
    for (const FourCCName& entry : fourCCNames) {
        for (const char* code : entry.codes) {
            if (code != nullptr && fourCC == QLatin1String(code)) {
                return QString::fromUtf8(entry.description);
            }
        }
    }
    return fourCC.toUpper();
}

QString FormatVariant::displayName(const L10nManager& l10n) const {
    return fourCCDescription(fourCC) + QStringLiteral(" (") +
           l10n.localized(QStringLiteral("format.max_fps"), {QVariant(maxFPS)}) + QLatin1Char(')');
}

QString FormatVariant::displayName() const { return displayName(L10nManager::shared()); }

}  // namespace framewell
