#include "enhance/looks/LUTPreviewFramePacer.h"

#include <algorithm>

namespace framewell {

bool LUTPreviewFramePacer::admit(double now) {
    if (scheduled_ && now < nextSlot_ - earlyTolerance) {
        ++dropped_;
        return false;
    }
    // The slot this frame took, but never more than one period behind it.
    const double taken = !scheduled_ ? now : std::max(nextSlot_, now - period);
    nextSlot_ = taken + period;
    scheduled_ = true;
    ++admitted_;
    return true;
}

}  // namespace framewell
