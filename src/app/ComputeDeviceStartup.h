#pragma once

#include <memory>

namespace framewell {

class FileLogger;

namespace platform::compute {
class ComputeDevice;
}

// Makes the application's one compute device, logs which backend runs and
// on how many threads, builds every kernel program and warms each kernel
// once on a tiny picture in the background, so the first real frame pays
// for neither. Never blocks the calling thread on the warm-up.
std::shared_ptr<platform::compute::ComputeDevice> startComputeDevice(FileLogger& logger);

}  // namespace framewell
