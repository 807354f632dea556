#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace framewell::platform::compute {

// Host-visible memory on a compute device (the target of texture
// read-backs). Read `contents` only after the command buffer that writes it
// has completed.
class Buffer {
public:
    virtual ~Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::uint64_t deviceId() const { return deviceId_; }
    virtual std::span<std::byte> contents() = 0;
    virtual std::span<const std::byte> contents() const = 0;
    std::size_t length() const { return contents().size(); }

protected:
    explicit Buffer(std::uint64_t deviceId) : deviceId_(deviceId) {}

private:
    std::uint64_t deviceId_;
};

}  // namespace framewell::platform::compute
