#pragma once

#include "platform/compute/Buffer.h"

#include <vector>

namespace framewell::platform::compute {

class CpuBuffer final : public Buffer {
public:
    CpuBuffer(std::uint64_t deviceId, std::size_t length) : Buffer(deviceId), bytes_(length) {}

    std::span<std::byte> contents() override { return bytes_; }
    std::span<const std::byte> contents() const override { return bytes_; }

private:
    std::vector<std::byte> bytes_;
};

}  // namespace framewell::platform::compute
