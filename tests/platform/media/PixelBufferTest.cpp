#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

using namespace framewell::platform;

TEST(PixelBuffer, LaysOutPlanesPerFormatWithAlignedRows) {
    struct PlaneCase {
        int width;
        int height;
        std::size_t minimumRowBytes;
    };
    struct Case {
        PixelFormat format;
        int width;
        int height;
        std::vector<PlaneCase> planes;
        const char* fourCC;
    };
    const Case cases[] = {
        {PixelFormat::nv12, 1920, 1080, {{1920, 1080, 1920}, {960, 540, 1920}}, "420v"},
        {PixelFormat::nv12, 101, 51, {{101, 51, 101}, {51, 26, 102}}, "420v"},
        {PixelFormat::p010, 1280, 720, {{1280, 720, 2560}, {640, 360, 2560}}, "x420"},
        {PixelFormat::yuy2, 33, 4, {{33, 4, 68}}, "yuvs"},
        {PixelFormat::uyvy, 1920, 1080, {{1920, 1080, 3840}}, "2vuy"},
        {PixelFormat::bgra, 7, 3, {{7, 3, 28}}, "BGRA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fourCC << " " << c.width << "x" << c.height);
        EXPECT_STREQ(fourCCName(c.format), c.fourCC);
        EXPECT_EQ(pixelFormatForFourCC(QString::fromLatin1(c.fourCC)), c.format);
        const auto buffer = PixelBuffer::make(c.format, c.width, c.height);
        ASSERT_EQ(buffer->planeCount(), int(c.planes.size()));
        EXPECT_EQ(planeCount(c.format), int(c.planes.size()));
        const std::byte* end = nullptr;
        for (int i = 0; i < buffer->planeCount(); ++i) {
            const auto& plane = buffer->plane(i);
            const auto& expected = c.planes[std::size_t(i)];
            EXPECT_EQ(plane.width, expected.width);
            EXPECT_EQ(plane.height, expected.height);
            EXPECT_GE(plane.bytesPerRow, expected.minimumRowBytes);
            EXPECT_LT(plane.bytesPerRow, expected.minimumRowBytes + 64);
            EXPECT_EQ(plane.bytesPerRow % 64, 0u);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plane.data) % 64, 0u);
            // Planes do not overlap.
            if (end) {
                EXPECT_GE(plane.data, end);
            }
            end = plane.data + plane.bytesPerRow * std::size_t(plane.height);
            // Zero-filled and writable to the last byte.
            EXPECT_EQ(plane.data[plane.bytesPerRow * std::size_t(plane.height) - 1], std::byte{0});
            plane.data[plane.bytesPerRow * std::size_t(plane.height) - 1] = std::byte{1};
        }
    }
    EXPECT_EQ(pixelFormatForFourCC(QStringLiteral("dmb1")), std::nullopt);
    EXPECT_EQ(pixelFormatForFourCC(QStringLiteral("420V")), std::nullopt);
}

TEST(PixelBuffer, FullRangeBuffersHaveTheirOwnFourCharacterNames) {
    const struct {
        PixelFormat format;
        bool fullRange;
        const char* name;
    } cases[] = {
        {PixelFormat::nv12, false, "420v"}, {PixelFormat::nv12, true, "420f"}, {PixelFormat::p010, false, "x420"},
        {PixelFormat::p010, true, "xf20"},  {PixelFormat::yuy2, true, "yuvs"}, {PixelFormat::bgra, true, "BGRA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto buffer = PixelBuffer::make(c.format, 4, 2);
        Colorimetry colorimetry;
        colorimetry.fullRange = c.fullRange;
        buffer->setColorimetry(colorimetry);
        EXPECT_STREQ(fourCCName(*buffer), c.name);
        EXPECT_EQ(pixelFormatForFourCC(QString::fromLatin1(c.name)), c.format);
    }
    // The format alone keeps its video-range name.
    EXPECT_STREQ(fourCCName(PixelFormat::nv12), "420v");
    EXPECT_STREQ(fourCCName(PixelFormat::p010), "x420");
}

TEST(PixelBufferPool, RecyclesReleasedBuffersAndRefusesBeyondItsMaximum) {
    const auto pool = PixelBufferPool::make(PixelFormat::nv12, 64, 32, 2);
    auto first = pool->acquire();
    auto second = pool->acquire();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(pool->buffersInUse(), 2);
    EXPECT_EQ(pool->acquire(), nullptr);  // back-pressure: all buffers in use

    const PixelBuffer* recycled = first.get();
    auto copy = first;  // shared: the buffer stays out until the last reference goes
    first.reset();
    EXPECT_EQ(pool->acquire(), nullptr);
    copy.reset();
    EXPECT_EQ(pool->buffersInUse(), 1);
    const auto again = pool->acquire();
    EXPECT_EQ(again.get(), recycled);
    EXPECT_EQ(again->size(), QSize(64, 32));
    EXPECT_EQ(again->format(), PixelFormat::nv12);
}

TEST(PixelBufferPool, BuffersOutliveTheirPoolAndReturnFromManyThreads) {
    auto pool = PixelBufferPool::make(PixelFormat::bgra, 16, 16, 8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([pool] {
            for (int i = 0; i < 500; ++i) {
                auto a = pool->acquire();
                auto b = pool->acquire();
                EXPECT_TRUE(a && b);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(pool->buffersInUse(), 0);

    auto survivor = pool->acquire();
    pool.reset();  // the buffer is freed, not returned, when released later
    survivor->plane(0).data[0] = std::byte{7};
    survivor.reset();
}

TEST(SampleBuffer, CountsAudioFramesFromTheLayout) {
    struct Case {
        AudioStreamDescription layout;
        qsizetype bytes;
        int frames;
    };
    const Case cases[] = {
        {{48000, 2, AudioSampleFormat::float32, true}, 3840, 480},
        {{48000, 2, AudioSampleFormat::int16, true}, 1920, 480},
        {{44100, 1, AudioSampleFormat::int32, false}, 400, 100},
        {{48000, 0, AudioSampleFormat::float32, true}, 400, 0},
    };
    for (const auto& c : cases) {
        SampleBuffer sample;
        sample.format = FormatDescription::audioPCM(c.layout);
        sample.audioData = QByteArray(c.bytes, '\0');
        EXPECT_EQ(sample.audioFrameCount(), c.frames);
    }
    SampleBuffer video;
    video.format = FormatDescription::video(PixelFormat::nv12, 2, 2);
    video.audioData = QByteArray(64, '\0');
    EXPECT_EQ(video.audioFrameCount(), 0);
}
