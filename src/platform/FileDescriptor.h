#pragma once

#include <utility>

namespace framewell::platform {

// An open file or folder descriptor, closed when the object goes. Move-only.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and answers the errno close() gives (0 on success), which is
    // where some file systems report failed writes. Linux releases the
    // descriptor even when close() fails with EINTR, so it is never retried.
    int close();
    void reset() { (void)close(); }

private:
    int fd_;
};

}  // namespace framewell::platform
