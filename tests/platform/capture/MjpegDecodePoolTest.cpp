#include "platform/codec/MjpegDecodePool.h"

#include "MjpegTestSupport.h"

#include <QColor>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using namespace framewell::platform;
using namespace framewell::platform::testing;

namespace {

// A sample tagged by its presentation time, to be decoded into a fresh buffer.
SampleBuffer taggedSample(std::int64_t tag, QSize size) {
    SampleBuffer sample;
    sample.format = FormatDescription::video(PixelFormat::nv12, size.width(), size.height());
    sample.presentationTime = {tag, 1000};
    sample.pixelBuffer = PixelBuffer::make(PixelFormat::nv12, size.width(), size.height());
    return sample;
}

std::vector<std::int64_t> tagsFrom(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < count; ++i) values.push_back(first + i);
    return values;
}

TEST(MjpegDecodePoolTest, DeliversInTheOrderSubmittedThoughLaterPicturesDecodeFirst) {
    SampleLog delivered;
    constexpr int workers = 4;
    constexpr int slotCount = 8;
    MjpegDecodePool pool(workers, slotCount, [&](const SampleBuffer& sample) { delivered.add(sample); });
    ASSERT_TRUE(pool.isValid());
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
    // Large pictures and small ones in turn: on four workers the small ones
    // finish decoding before the large ones submitted ahead of them.
    const QByteArray large[] = {jpegOf(colours[0], {1920, 1080}), jpegOf(colours[2], {1920, 1080})};
    const QByteArray small[] = {jpegOf(colours[1], {16, 16}), jpegOf(colours[3], {16, 16})};
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < slotCount; ++i) {
            const int tag = round * slotCount + i;
            const QByteArray& jpeg = i % 2 == 0 ? large[(i / 2) % 2] : small[(i / 2) % 2];
            ASSERT_TRUE(pool.submit(bytesOf(jpeg), taggedSample(tag, {32, 32})));
        }
        ASSERT_TRUE(delivered.waitFor(std::size_t((round + 1) * slotCount)));
    }
    pool.stop();
    EXPECT_EQ(delivered.tags(), tagsFrom(0, rounds * slotCount));
    const std::lock_guard guard(delivered.lock);
    for (std::size_t i = 0; i < delivered.samples.size(); ++i) {
        SCOPED_TRACE(i);
        expectColour(*delivered.samples[i].pixelBuffer, colours[i % 4]);
    }
    EXPECT_EQ(pool.droppedWhileFull(), 0u);
    EXPECT_EQ(pool.failedToDecode(), 0u);
}

// The first delivery is held: no slot frees meanwhile, however many workers
// finish. Exactly `slotCount` more pictures fit; every one after them is
// dropped and counted, and the pool takes pictures again once it drains.
TEST(MjpegDecodePoolTest, DropsAndCountsExactlyWhatFindsEverySlotTaken) {
    struct Case {
        int workers;
        int slotCount;
        int extra;
    };
    const Case cases[] = {{1, 2, 1}, {2, 3, 4}, {4, 6, 10}, {3, 1, 2}};  // the last: slots raised to the workers
    const QByteArray jpeg = jpegOf(Qt::blue, {64, 48});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.workers << " workers, " << c.slotCount << " slots");
        SampleLog delivered;
        std::latch entered(1);
        std::latch release(1);
        std::atomic<bool> first{true};
        MjpegDecodePool pool(c.workers, c.slotCount, [&](const SampleBuffer& sample) {
            if (first.exchange(false)) {
                entered.count_down();
                release.wait();
            }
            delivered.add(sample);
        });
        const int slotsHeld = std::max(c.slotCount, c.workers);
        ASSERT_TRUE(pool.submit(bytesOf(jpeg), taggedSample(0, {64, 48})));
        entered.wait();
        for (int i = 1; i <= slotsHeld; ++i) EXPECT_TRUE(pool.submit(bytesOf(jpeg), taggedSample(i, {64, 48}))) << i;
        for (int i = 0; i < c.extra; ++i) EXPECT_FALSE(pool.submit(bytesOf(jpeg), taggedSample(100 + i, {64, 48})));
        EXPECT_EQ(pool.droppedWhileFull(), std::uint64_t(c.extra));
        release.count_down();
        ASSERT_TRUE(delivered.waitFor(std::size_t(slotsHeld + 1)));
        EXPECT_TRUE(pool.submit(bytesOf(jpeg), taggedSample(slotsHeld + 1, {64, 48})));
        ASSERT_TRUE(delivered.waitFor(std::size_t(slotsHeld + 2)));
        pool.stop();
        EXPECT_EQ(delivered.tags(), tagsFrom(0, slotsHeld + 2));
        EXPECT_EQ(pool.droppedWhileFull(), std::uint64_t(c.extra));
        EXPECT_EQ(pool.failedToDecode(), 0u);
    }
}

// Damaged pictures between good ones are skipped and counted; the good ones
// around them still come out, in order.
TEST(MjpegDecodePoolTest, ADamagedPictureIsSkippedAndTheStreamGoesOn) {
    const QByteArray good = jpegOf(Qt::green, {320, 240});
    struct Case {
        const char* what;
        QByteArray data;
        bool countsAsFailed;  // false: the library may conceal the damage
    };
    const Case cases[] = {
        {"noise", QByteArray(4096, '\x5a'), true},
        {"nothing", QByteArray(), true},
        {"only the start-of-image marker", good.left(2), true},
        {"headers without picture data", good.left(20), true},
        {"cut short by the camera", good.left(good.size() / 2), false},
        {"scan data overwritten", [&] {
             QByteArray broken = good;
             for (qsizetype i = broken.size() / 3; i < broken.size() - 2; i += 7) broken[i] = '\xff';
             return broken;
         }(), false},
    };
    SampleLog delivered;
    MjpegDecodePool pool(3, 6, [&](const SampleBuffer& sample) { delivered.add(sample); });
    std::int64_t tag = 0;
    std::vector<std::int64_t> goodTags;
    std::uint64_t certainFailures = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(pool.submit(bytesOf(c.data), taggedSample(tag++, {32, 32}))) << c.what;
        goodTags.push_back(tag);
        ASSERT_TRUE(pool.submit(bytesOf(good), taggedSample(tag++, {32, 32}))) << c.what;
        if (c.countsAsFailed) ++certainFailures;
        // Drained before the next pair: nothing is dropped for want of a slot.
        ASSERT_TRUE(delivered.waitForTag(goodTags.back())) << c.what;
    }
    pool.stop();
    EXPECT_EQ(pool.droppedWhileFull(), 0u);
    EXPECT_GE(pool.failedToDecode(), certainFailures);
    EXPECT_EQ(delivered.samples.size() + pool.failedToDecode(), std::size_t(tag));
    // Every good picture arrived, in order, with its colour.
    const std::lock_guard guard(delivered.lock);
    std::vector<std::int64_t> goodDelivered;
    for (const SampleBuffer& sample : delivered.samples) {
        if (std::find(goodTags.begin(), goodTags.end(), sample.presentationTime.value) == goodTags.end()) continue;
        goodDelivered.push_back(sample.presentationTime.value);
        expectColour(*sample.pixelBuffer, Qt::green);
    }
    EXPECT_EQ(goodDelivered, goodTags);
    for (std::size_t i = 1; i < delivered.samples.size(); ++i) {
        EXPECT_LT(delivered.samples[i - 1].presentationTime.value, delivered.samples[i].presentationTime.value);
    }
}

// Stopping (or dropping the pool) while pictures are queued and decoding:
// it returns once the workers have ended, nothing is delivered afterwards,
// every pixel buffer is back in its pool and later pictures are refused.
TEST(MjpegDecodePoolTest, StoppingWithPicturesInFlightDeliversNothingMoreAndReturnsEveryBuffer) {
    const QByteArray jpeg = jpegOf(Qt::red, {1920, 1080});
    for (const bool explicitStop : {true, false}) {
        SCOPED_TRACE(explicitStop ? "stop()" : "destroyed");
        auto buffers = PixelBufferPool::make(PixelFormat::nv12, 640, 360, 8);
        std::atomic<bool> returned{false};
        std::atomic<int> deliveredAfterReturn{0};
        std::atomic<int> deliveredCount{0};
        auto pool = std::make_unique<MjpegDecodePool>(4, 8, [&](const SampleBuffer&) {
            if (returned) ++deliveredAfterReturn;
            ++deliveredCount;
        });
        for (int i = 0; i < 8; ++i) {
            SampleBuffer sample;
            sample.format = FormatDescription::video(PixelFormat::nv12, 640, 360);
            sample.presentationTime = {i, 1000};
            sample.pixelBuffer = buffers->acquire();
            ASSERT_TRUE(sample.pixelBuffer);
            ASSERT_TRUE(pool->submit(bytesOf(jpeg), std::move(sample)));
        }
        if (explicitStop) {
            pool->stop();
            returned = true;
            EXPECT_FALSE(pool->submit(bytesOf(jpeg), taggedSample(99, {640, 360})));
            EXPECT_EQ(pool->droppedWhileFull(), 1u);
            EXPECT_EQ(buffers->buffersInUse(), 0);
            pool->stop();  // a second stop does nothing
        }
        pool.reset();
        returned = true;
        EXPECT_EQ(deliveredAfterReturn.load(), 0);
        EXPECT_LE(deliveredCount.load(), 8);
        EXPECT_EQ(buffers->buffersInUse(), 0);
    }
}

TEST(MjpegDecodePoolTest, DeliversNothingOnceStoppedEvenFromItsOwnCallback) {
    SampleLog delivered;
    std::unique_ptr<MjpegDecodePool> pool;
    pool = std::make_unique<MjpegDecodePool>(2, 4, [&](const SampleBuffer& sample) {
        pool->stop();
        delivered.add(sample);  // after the stop: the test goes on once the pool has stopped
    });
    const QByteArray jpeg = jpegOf(Qt::red, {16, 16});
    for (int i = 0; i < 3; ++i) pool->submit(bytesOf(jpeg), taggedSample(i, {16, 16}));
    ASSERT_TRUE(delivered.waitFor(1));
    EXPECT_FALSE(pool->submit(bytesOf(jpeg), taggedSample(9, {16, 16})));
    pool.reset();
    const std::lock_guard guard(delivered.lock);
    EXPECT_EQ(delivered.samples.size(), 1u);
}

}  // namespace
