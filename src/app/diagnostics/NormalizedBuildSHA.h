#pragma once

#include <QString>
#include <QStringView>

namespace framewell {

// The build's revision as diagnostic documents carry it: lower-cased when it
// is 7 to 40 hexadecimal digits, otherwise "unknown".
QString normalizedBuildSHA(QStringView revision);

}  // namespace framewell
