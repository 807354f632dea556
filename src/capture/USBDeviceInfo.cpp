#include "capture/USBDeviceInfo.h"

namespace framewell {

// Stand-in until the capture-device layer brings the vendor table: no vendor
// is listed yet, so no label is given.
std::optional<QString> USBDeviceInfo::captureChipDescription() const { return std::nullopt; }

}  // namespace framewell
