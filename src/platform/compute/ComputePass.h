#pragma once

#include "platform/compute/ComputePipeline.h"
#include "platform/compute/Texture.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace framewell::platform::compute {

struct ThreadgroupSize {
    int width = 16;
    int height = 16;
};

// One kernel dispatch: the pipeline, up to three textures, the parameter
// record (copied here, so the caller's record may change right after) and
// a grid of width × height threads, one per output pixel.
class ComputePass {
public:
    static constexpr std::size_t maximumRecordSize = 128;
    static constexpr int maximumTextures = 3;

    explicit ComputePass(std::shared_ptr<const ComputePipeline> pipeline) : pipeline_(std::move(pipeline)) {}

    ComputePass& bind(int slot, std::shared_ptr<Texture> texture) {
        if (slot >= 0 && slot < maximumTextures) {
            textures_[std::size_t(slot)] = std::move(texture);
        }
        return *this;
    }

    template <typename Record>
    ComputePass& setRecord(const Record& record) {
        static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) <= maximumRecordSize);
        std::memcpy(record_.data(), &record, sizeof record);
        recordSize_ = sizeof record;
        return *this;
    }

    // A record given as bytes (at most 128; longer input is refused).
    ComputePass& setRecordBytes(const void* bytes, std::size_t size) {
        if (size <= maximumRecordSize) {
            if (size > 0) {
                std::memcpy(record_.data(), bytes, size);
            }
            recordSize_ = size;
        }
        return *this;
    }

    ComputePass& dispatch(int width, int height, ThreadgroupSize group = {}) {
        gridWidth_ = width;
        gridHeight_ = height;
        group_ = group;
        return *this;
    }

    const std::shared_ptr<const ComputePipeline>& pipeline() const { return pipeline_; }
    const std::array<std::shared_ptr<Texture>, maximumTextures>& textures() const { return textures_; }
    const std::byte* record() const { return record_.data(); }
    std::size_t recordSize() const { return recordSize_; }
    int gridWidth() const { return gridWidth_; }
    int gridHeight() const { return gridHeight_; }
    ThreadgroupSize threadgroup() const { return group_; }

private:
    std::shared_ptr<const ComputePipeline> pipeline_;
    std::array<std::shared_ptr<Texture>, maximumTextures> textures_{};
    std::array<std::byte, maximumRecordSize> record_{};
    std::size_t recordSize_ = 0;
    int gridWidth_ = 0;
    int gridHeight_ = 0;
    ThreadgroupSize group_{};
};

}  // namespace framewell::platform::compute
