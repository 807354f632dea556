#pragma once

#include "platform/compute/RecyclingPool.h"

#include <QSize>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell::platform {

enum class PixelFormat {
    nv12,  // 8-bit Y plane + interleaved CbCr plane at half size ("420v")
    p010,  // 10-bit in 16-bit words, Y plane + interleaved CbCr plane ("x420")
    yuy2,  // packed Y0 Cb Y1 Cr ("yuvs")
    uyvy,  // packed Cb Y0 Cr Y1 ("2vuy")
    bgra,  // packed 8-bit B G R A ("BGRA")
};

// The capture-framework four-character name of a format ("420v", "yuvs",
// "2vuy", "x420", "BGRA") and back; nullopt for names without a pixel format.
// The full-range names "420f" and "xf20" read back as NV12 and P010.
const char* fourCCName(PixelFormat format);
std::optional<PixelFormat> pixelFormatForFourCC(const QString& fourCC);
int planeCount(PixelFormat format);

class PixelBufferPool;

// How a frame's samples map to colour, as the source declared it. Each
// field may be unspecified (the source said nothing); readers then guess
// from the frame size, as players do.
struct Colorimetry {
    enum class Matrix { unspecified, bt601, bt709, bt2020 };
    enum class Transfer { unspecified, bt709, srgb, pq, hlg, linear };
    enum class Primaries { unspecified, bt601, bt709, bt2020, p3 };

    Matrix matrix = Matrix::unspecified;
    Transfer transfer = Transfer::unspecified;
    Primaries primaries = Primaries::unspecified;
    bool fullRange = false;  // full-range YCbCr ("420f", "xf20"); video range otherwise

    bool operator==(const Colorimetry&) const = default;
};

// One frame's pixels: one or two planes of rows, each row `bytesPerRow`
// long (rows are 64-byte aligned). Buffers are handed around as
// shared_ptr<PixelBuffer>; a pooled buffer goes back to its pool when the
// last reference is dropped.
class PixelBuffer {
public:
    struct Plane {
        std::byte* data = nullptr;
        std::size_t bytesPerRow = 0;
        int width = 0;   // in samples of this plane (CbCr pairs count once)
        int height = 0;  // rows
    };

    // A free-standing buffer (not pooled), zero-filled.
    static std::shared_ptr<PixelBuffer> make(PixelFormat format, int width, int height);

    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    QSize size() const { return {width_, height_}; }
    int planeCount() const { return planeCount_; }
    const Plane& plane(int index) const { return planes_[std::size_t(index)]; }
    Plane& plane(int index) { return planes_[std::size_t(index)]; }
    // Set by the producer before the frame is handed on; a pooled buffer
    // starts each use unspecified.
    const Colorimetry& colorimetry() const { return colorimetry_; }
    void setColorimetry(const Colorimetry& colorimetry) { colorimetry_ = colorimetry; }

    PixelBuffer(PixelFormat format, int width, int height);
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

private:
    friend class PixelBufferPool;
    PixelFormat format_;
    int width_;
    int height_;
    int planeCount_ = 1;
    std::array<Plane, 2> planes_{};
    Colorimetry colorimetry_;
    std::unique_ptr<std::byte, void (*)(std::byte*)> storage_;
};

// The four-character name of a buffer, telling the full-range variants
// apart: "420f" and "xf20" for full-range NV12 and P010, else the format's.
const char* fourCCName(const PixelBuffer& buffer);

// Recycles buffers of one format and size so that the frame path allocates
// nothing per frame. Thread-safe. `maximumBuffers` bounds the buffers alive
// at once; acquire() returns nullptr when all of them are in use (the
// producer drops the frame: back-pressure, not unbounded growth).
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static std::shared_ptr<PixelBufferPool> make(PixelFormat format, int width, int height, int maximumBuffers);

    // A buffer that returns here when its last reference goes. Once the pool
    // has made as many buffers as are ever out at once, handing one out
    // allocates nothing, its shared pointer's control block included.
    std::shared_ptr<PixelBuffer> acquire();
    PixelFormat format() const { return format_; }
    QSize size() const { return {width_, height_}; }
    int buffersInUse() const;

private:
    PixelBufferPool(PixelFormat format, int width, int height, int maximumBuffers);
    static void forgetUse(PixelBuffer& buffer);

    PixelFormat format_;
    int width_;
    int height_;
    int maximumBuffers_;
    mutable std::mutex lock_;  // guards made_ and the take-or-make step
    int made_ = 0;
    compute::RecyclingPool<PixelBuffer> buffers_;
};

}  // namespace framewell::platform
