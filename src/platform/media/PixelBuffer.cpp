#include "platform/media/PixelBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace framewell::platform {
namespace {

constexpr std::size_t rowAlignment = 64;

std::size_t alignedRow(std::size_t bytes) { return (bytes + rowAlignment - 1) / rowAlignment * rowAlignment; }

void freeBytes(std::byte* bytes) { std::free(bytes); }

struct PlaneShape {
    int width;   // samples
    int height;  // rows
    std::size_t bytesPerRow;  // before alignment
};

// The planes of a format at a size; the CbCr plane of the 4:2:0 formats is
// half wide (in pairs) and half high, rounded up for odd sizes. The packed
// 4:2:2 formats store 4 bytes per pixel pair.
std::array<PlaneShape, 2> planeShapes(PixelFormat format, int width, int height) {
    const int halfWidth = (width + 1) / 2;
    const int halfHeight = (height + 1) / 2;
    const auto bytes = [](int samples, int bytesPerSample) { return std::size_t(samples) * std::size_t(bytesPerSample); };
    switch (format) {
    case PixelFormat::nv12: return {{{width, height, bytes(width, 1)}, {halfWidth, halfHeight, bytes(halfWidth, 2)}}};
    case PixelFormat::p010: return {{{width, height, bytes(width, 2)}, {halfWidth, halfHeight, bytes(halfWidth, 4)}}};
    case PixelFormat::yuy2:
    case PixelFormat::uyvy: return {{{width, height, bytes(halfWidth, 4)}, {0, 0, 0}}};
    case PixelFormat::bgra: return {{{width, height, bytes(width, 4)}, {0, 0, 0}}};
    }
    return {};
}

struct FourCCEntry {
    PixelFormat format;
    const char* name;
};
constexpr FourCCEntry fourCCTable[] = {
    {PixelFormat::nv12, "420v"}, {PixelFormat::p010, "x420"}, {PixelFormat::yuy2, "yuvs"},
    {PixelFormat::uyvy, "2vuy"}, {PixelFormat::bgra, "BGRA"},
    // Read back only: fourCCName(format) finds the video-range name first.
    {PixelFormat::nv12, "420f"}, {PixelFormat::p010, "xf20"},
};

}  // namespace

const char* fourCCName(PixelFormat format) {
    for (const auto& entry : fourCCTable)
        if (entry.format == format) return entry.name;
    return "";
}

const char* fourCCName(const PixelBuffer& buffer) {
    if (buffer.colorimetry().fullRange) {
        if (buffer.format() == PixelFormat::nv12) return "420f";
        if (buffer.format() == PixelFormat::p010) return "xf20";
    }
    return fourCCName(buffer.format());
}

std::optional<PixelFormat> pixelFormatForFourCC(const QString& fourCC) {
    for (const auto& entry : fourCCTable)
        if (fourCC == QLatin1String(entry.name)) return entry.format;
    return std::nullopt;
}

int planeCount(PixelFormat format) {
    return format == PixelFormat::nv12 || format == PixelFormat::p010 ? 2 : 1;
}

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height)
    : format_(format), width_(std::max(width, 0)), height_(std::max(height, 0)),
      planeCount_(platform::planeCount(format)), storage_(nullptr, &freeBytes) {
    const auto shapes = planeShapes(format_, width_, height_);
    std::array<std::size_t, 2> offsets{};
    std::size_t total = 0;
    for (int i = 0; i < planeCount_; ++i) {
        const auto& shape = shapes[std::size_t(i)];
        auto& plane = planes_[std::size_t(i)];
        plane.width = shape.width;
        plane.height = shape.height;
        plane.bytesPerRow = alignedRow(shape.bytesPerRow);
        offsets[std::size_t(i)] = total;
        total += plane.bytesPerRow * std::size_t(shape.height);
    }
    // Every row starts aligned because the rows and the block are.
    storage_.reset(static_cast<std::byte*>(std::aligned_alloc(rowAlignment, std::max<std::size_t>(total, rowAlignment))));
    if (!storage_) throw std::bad_alloc();
    std::memset(storage_.get(), 0, total);
    for (int i = 0; i < planeCount_; ++i) planes_[std::size_t(i)].data = storage_.get() + offsets[std::size_t(i)];
}

std::shared_ptr<PixelBuffer> PixelBuffer::make(PixelFormat format, int width, int height) {
    return std::make_shared<PixelBuffer>(format, width, height);
}

PixelBufferPool::PixelBufferPool(PixelFormat format, int width, int height, int maximumBuffers)
    : format_(format),
      width_(width),
      height_(height),
      maximumBuffers_(std::max(maximumBuffers, 1)),
      // Buffers never go stale here: the pool is made for one size.
      buffers_(&PixelBufferPool::forgetUse, std::size_t(maximumBuffers_), std::numeric_limits<std::uint64_t>::max()) {}

std::shared_ptr<PixelBufferPool> PixelBufferPool::make(PixelFormat format, int width, int height,
                                                       int maximumBuffers) {
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(format, width, height, maximumBuffers));
}

void PixelBufferPool::forgetUse(PixelBuffer& buffer) { buffer.colorimetry_ = {}; }

std::shared_ptr<PixelBuffer> PixelBufferPool::acquire() {
    const std::lock_guard lock(lock_);
    if (auto returned = buffers_.take([](const PixelBuffer&) { return true; })) {
        return returned;
    }
    if (made_ >= maximumBuffers_) {
        return nullptr;
    }
    auto buffer = std::make_unique<PixelBuffer>(format_, width_, height_);
    ++made_;
    return buffers_.adopt(std::move(buffer));
}

int PixelBufferPool::buffersInUse() const {
    const std::lock_guard lock(lock_);
    return made_ - int(buffers_.idleCount());
}

}  // namespace framewell::platform
