#pragma once

#include <sys/ioctl.h>

#include <cerrno>

namespace framewell::platform {

// ioctl() retried while a signal interrupts it, as V4L2 calls expect.
inline int v4l2Ioctl(int fd, unsigned long request, void* arg) {
    int result = 0;
    do {
        result = ::ioctl(fd, request, arg);
    } while (result == -1 && errno == EINTR);
    return result;
}

}  // namespace framewell::platform
