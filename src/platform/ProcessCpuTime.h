#pragma once

namespace framewell::platform {

// Processor time this process has used so far, user plus system, over all
// of its threads, in seconds. Differences of two readings give the cost of
// the work in between, including threads that work started.
double processCpuSeconds();

}  // namespace framewell::platform
