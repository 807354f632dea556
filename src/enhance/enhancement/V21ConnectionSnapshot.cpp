#include "enhance/enhancement/V21ConnectionSnapshot.h"

namespace framewell {

bool V21ConnectionSnapshot::isMJPEGInput() const {
    const QString format = pixelFormat.value_or(QString()).toUpper();
    return format == QLatin1StringView("MJPEG") || format == QLatin1StringView("MJPG") ||
           format == QLatin1StringView("JPEG");
}

}  // namespace framewell
