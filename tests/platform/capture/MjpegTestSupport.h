#pragma once

// What the Motion-JPEG decoder, decode pool and capture stream tests share:
// JPEG pictures, the colour checks of what they decode to, and a log of the
// samples delivered.

#include "platform/capture/CaptureDevice.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace framewell::platform::testing {

// A picture of one colour, as Qt writes JPEG (4:2:0, full range).
inline QByteArray jpegOf(const QColor& colour, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(100);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

inline std::span<const std::byte> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const std::byte*>(data.constData()), std::size_t(data.size())};
}

struct Ycc {
    double y, cb, cr;
};

// BT.601 video range, as the decoder writes NV12.
inline Ycc expectedYcc(const QColor& c) {
    const double r = c.redF(), g = c.greenF(), b = c.blueF();
    return {16 + 65.481 * r + 128.553 * g + 24.966 * b, 128 - 37.797 * r - 74.203 * g + 112.0 * b,
            128 + 112.0 * r - 93.786 * g - 18.214 * b};
}

inline Ycc sampleAt(const PixelBuffer& buffer, int x, int y) {
    const auto& luma = buffer.plane(0);
    const auto& chroma = buffer.plane(1);
    const auto* yRow = reinterpret_cast<const std::uint8_t*>(luma.data + std::size_t(y) * luma.bytesPerRow);
    const auto* cRow = reinterpret_cast<const std::uint8_t*>(chroma.data + std::size_t(y / 2) * chroma.bytesPerRow);
    return {double(yRow[x]), double(cRow[(x / 2) * 2]), double(cRow[(x / 2) * 2 + 1])};
}

// The colour at the centre and at the last pixel (its chroma sample covers
// a lone column and row when the sides are odd).
inline void expectColour(const PixelBuffer& buffer, const QColor& colour) {
    const Ycc want = expectedYcc(colour);
    for (const Ycc got : {sampleAt(buffer, buffer.width() / 2, buffer.height() / 2),
                          sampleAt(buffer, buffer.width() - 1, buffer.height() - 1)}) {
        constexpr double tolerance = 8;
        EXPECT_NEAR(got.y, want.y, tolerance) << colour.name().toStdString();
        EXPECT_NEAR(got.cb, want.cb, tolerance) << colour.name().toStdString();
        EXPECT_NEAR(got.cr, want.cr, tolerance) << colour.name().toStdString();
    }
}

// The samples delivered, in the order they came, from whichever thread.
// `onEachSample` runs after each is logged, on the delivering thread.
struct SampleLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SampleBuffer> samples;
    std::function<void()> onEachSample;

    void add(const SampleBuffer& sample) {
        std::function<void()> hook;
        {
            const std::lock_guard guard(lock);
            samples.push_back(sample);
            hook = onEachSample;
        }
        changed.notify_all();
        if (hook) hook();
    }
    CaptureStreamSink sink() {
        return {[this](const SampleBuffer& sample) { add(sample); }, [](const CaptureError&) {}};
    }
    bool waitFor(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return samples.size() >= count; });
    }
    // Waits until the sample tagged `tag` (its presentation time) or a later
    // one has come.
    bool waitForTag(std::int64_t tag) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] {
            return !samples.empty() && samples.back().presentationTime.value >= tag;
        });
    }
    std::vector<std::int64_t> tags() {
        const std::lock_guard guard(lock);
        std::vector<std::int64_t> values;
        for (const SampleBuffer& sample : samples) values.push_back(sample.presentationTime.value);
        return values;
    }
};

}  // namespace framewell::platform::testing
