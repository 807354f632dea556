#pragma once

namespace framewell::platform::compute {

enum class ComputeError {
    alreadyEnqueued,        // the command buffer was committed already
    otherDevice,            // a resource or pipeline of another device
    invalidArgument,        // a size, plane, format or binding the command cannot take
    unknownKernel,          // a kernel name the library does not hold
    resourceCreationFailed, // the device could not create a texture or buffer
    executionFailed,        // the device failed while running the command buffer
    deviceLost,             // the device is shutting down
};

const char* computeErrorName(ComputeError error);

}  // namespace framewell::platform::compute
