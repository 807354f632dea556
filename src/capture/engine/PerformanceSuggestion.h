#pragma once

namespace framewell {

// The advice the system monitor publishes when the machine is under
// sustained load: switch off highlight detection or the replay buffer.
enum class PerformanceSuggestion { disableHighlight, disableReplay };

}  // namespace framewell
