#pragma once

namespace framewell {

// Why the enhancement preview runs without its processing.
enum class SpatialPreviewBypass { resourceCreationFailed };

}  // namespace framewell
