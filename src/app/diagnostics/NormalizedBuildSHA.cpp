#include "app/diagnostics/NormalizedBuildSHA.h"

#include <algorithm>

namespace framewell {

QString normalizedBuildSHA(QStringView revision) {
    const auto isHexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    if (revision.size() < 7 || revision.size() > 40 || !std::all_of(revision.begin(), revision.end(), isHexDigit)) {
        return QStringLiteral("unknown");
    }
    return revision.toString().toLower();
}

}  // namespace framewell
