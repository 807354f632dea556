#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

// -- audio passthrough --

void PreviewSessionStore::enqueuePassthroughAudio(const platform::SampleBuffer&, std::optional<std::uint64_t>) {}

}  // namespace framewell
