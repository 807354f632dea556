#include "studio/StudioMacCameraTransport.h"

namespace framewell {

void StudioMacCameraTransport::offer(const platform::SampleBuffer& /*sample*/) {
    dropped_.fetch_add(1);
}

}  // namespace framewell
