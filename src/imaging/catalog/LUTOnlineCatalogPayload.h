#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QUrl>

namespace framewell {

// The verified content of a signed catalog envelope. It has no stored form
// of its own: it is always rebuilt by verifying the envelope again.
struct LUTOnlineCatalogPayload {
    QString channel;
    qint64 catalogRevision = 0;
    platform::WallTime publishedAt;
    platform::WallTime validUntil;
    QUrl manifestURL;
    // 64 lower-case hexadecimal digits.
    QString manifestSha256;
    // 1 to 1,048,576.
    qint64 manifestByteSize = 0;

    bool operator==(const LUTOnlineCatalogPayload&) const = default;
};

}  // namespace framewell
