#include "platform/codec/MjpegDecodePool.h"
#include "platform/codec/MjpegDecoder.h"

#include "support/ToolRunner.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <utility>
#include <span>

using namespace framewell::platform;

namespace {

QByteArray jpegOf(const QColor& colour, QSize size) {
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

std::span<const std::byte> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const std::byte*>(data.constData()), std::size_t(data.size())};
}

struct Ycc {
    double y, cb, cr;
};

// BT.601 video range, as the decoder writes NV12.
Ycc expectedYcc(const QColor& c) {
    const double r = c.redF(), g = c.greenF(), b = c.blueF();
    return {16 + 65.481 * r + 128.553 * g + 24.966 * b, 128 - 37.797 * r - 74.203 * g + 112.0 * b,
            128 + 112.0 * r - 93.786 * g - 18.214 * b};
}

Ycc centreOf(const PixelBuffer& buffer) {
    const auto& luma = buffer.plane(0);
    const auto& chroma = buffer.plane(1);
    const int x = buffer.width() / 2;
    const int y = buffer.height() / 2;
    const auto* yRow = reinterpret_cast<const std::uint8_t*>(luma.data + std::size_t(y) * luma.bytesPerRow);
    const auto* cRow = reinterpret_cast<const std::uint8_t*>(chroma.data + std::size_t(y / 2) * chroma.bytesPerRow);
    return {double(yRow[x]), double(cRow[(x / 2) * 2]), double(cRow[(x / 2) * 2 + 1])};
}

void expectColour(const PixelBuffer& buffer, const QColor& colour) {
    const Ycc want = expectedYcc(colour);
    const Ycc got = centreOf(buffer);
    constexpr double tolerance = 8;
    EXPECT_NEAR(got.y, want.y, tolerance) << colour.name().toStdString();
    EXPECT_NEAR(got.cb, want.cb, tolerance) << colour.name().toStdString();
    EXPECT_NEAR(got.cr, want.cr, tolerance) << colour.name().toStdString();
}

TEST(MjpegDecoderTest, DecodesPicturesIntoVideoRangeNv12OfTheBufferSize) {
    struct Case {
        QColor colour;
        QSize picture;
        QSize buffer;  // smaller than the picture: scaled down
    };
    const Case cases[] = {
        {QColor(255, 0, 0), {64, 48}, {64, 48}}, {QColor(0, 255, 0), {64, 48}, {64, 48}},
        {QColor(0, 0, 255), {64, 48}, {64, 48}}, {QColor(255, 255, 255), {64, 48}, {64, 48}},
        {QColor(0, 0, 0), {64, 48}, {64, 48}},   {QColor(200, 120, 40), {96, 54}, {48, 28}},
    };
    MjpegDecoder decoder;
    ASSERT_TRUE(decoder.isValid());
    for (const Case& c : cases) {
        const QByteArray jpeg = jpegOf(c.colour, c.picture);
        auto buffer = PixelBuffer::make(PixelFormat::nv12, c.buffer.width(), c.buffer.height());
        const std::optional<QSize> decoded = decoder.decode(bytesOf(jpeg), *buffer);
        ASSERT_TRUE(decoded.has_value()) << c.colour.name().toStdString();
        EXPECT_EQ(*decoded, c.picture);
        expectColour(*buffer, c.colour);
    }
}

TEST(MjpegDecoderTest, DecodesTheFourTwoTwoPicturesCamerasSend) {
    const auto ffmpeg = framewell::test::findTool(QStringLiteral("ffmpeg"));
    if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    const framewell::test::ToolRun run = framewell::test::runTool(
        *ffmpeg,
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=0x3070C0:s=80x60"),
         QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("yuvj422p"),
         QStringLiteral("-f"), QStringLiteral("mjpeg"), QStringLiteral("pipe:1")});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();

    MjpegDecoder decoder;
    auto buffer = PixelBuffer::make(PixelFormat::nv12, 80, 60);
    // Twice: the second picture goes through the reused decoder and scaler.
    for (int i = 0; i < 2; ++i) {
        const auto decoded = decoder.decode(bytesOf(run.out), *buffer);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, QSize(80, 60));
        expectColour(*buffer, QColor(0x30, 0x70, 0xC0));
    }
}

TEST(MjpegDecoderTest, RefusesDataThatIsNoPictureAndBuffersThatAreNotNv12) {
    MjpegDecoder decoder;
    const QByteArray good = jpegOf(Qt::red, {32, 32});
    auto nv12 = PixelBuffer::make(PixelFormat::nv12, 32, 32);
    auto packed = PixelBuffer::make(PixelFormat::yuy2, 32, 32);
    EXPECT_FALSE(decoder.decode(bytesOf(QByteArray(4096, '\x5a')), *nv12).has_value());
    EXPECT_FALSE(decoder.decode({}, *nv12).has_value());
    EXPECT_FALSE(decoder.decode(bytesOf(good), *packed).has_value());
    // Still decodes after refusing.
    EXPECT_TRUE(decoder.decode(bytesOf(good), *nv12).has_value());
}

// ---- The decode pool ---------------------------------------------------------

// What a pool delivered, in the order it came.
struct PoolDeliveries {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<SampleBuffer> samples;

    void add(const SampleBuffer& sample) {
        const std::lock_guard guard(lock);
        samples.push_back(sample);
        changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return samples.size() >= count; });
    }
};

// A sample tagged by its presentation time, to be decoded into a fresh buffer.
SampleBuffer taggedSample(std::int64_t tag, QSize size) {
    SampleBuffer sample;
    sample.format = FormatDescription::video(PixelFormat::nv12, size.width(), size.height());
    sample.presentationTime = {tag, 1000};
    sample.pixelBuffer = PixelBuffer::make(PixelFormat::nv12, size.width(), size.height());
    return sample;
}

TEST(MjpegDecodePoolTest, DeliversInTheOrderSubmittedThoughLaterPicturesDecodeFirst) {
    PoolDeliveries delivered;
    MjpegDecodePool pool(4, 8, [&](const SampleBuffer& sample) { delivered.add(sample); });
    ASSERT_TRUE(pool.isValid());
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
    // Large pictures first and small ones after them: the small ones finish
    // decoding sooner.
    constexpr int count = 8;
    for (int i = 0; i < count; ++i) {
        const QSize picture = i % 2 == 0 ? QSize(1280, 720) : QSize(16, 16);
        const QByteArray jpeg = jpegOf(colours[i % 4], picture);
        ASSERT_TRUE(pool.submit(bytesOf(jpeg), taggedSample(i, {32, 32})));
    }
    ASSERT_TRUE(delivered.waitFor(count));
    pool.stop();
    const std::lock_guard guard(delivered.lock);
    ASSERT_EQ(delivered.samples.size(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(delivered.samples[std::size_t(i)].presentationTime.value, i);
        expectColour(*delivered.samples[std::size_t(i)].pixelBuffer, colours[i % 4]);
    }
    EXPECT_EQ(pool.droppedWhileFull(), 0u);
    EXPECT_EQ(pool.failedToDecode(), 0u);
}

TEST(MjpegDecodePoolTest, DropsWhileEverySlotIsTakenAndSkipsWhatDoesNotDecode) {
    PoolDeliveries delivered;
    std::latch entered(1);
    std::latch release(1);
    bool first = true;
    // One worker held in its first delivery: nothing else decodes meanwhile.
    MjpegDecodePool pool(1, 2, [&](const SampleBuffer& sample) {
        if (std::exchange(first, false)) {
            entered.count_down();
            release.wait();
        }
        delivered.add(sample);
    });
    const QByteArray good = jpegOf(Qt::blue, {16, 16});
    const QByteArray broken(512, '\x5a');
    ASSERT_TRUE(pool.submit(bytesOf(good), taggedSample(0, {16, 16})));
    entered.wait();
    // The first slot is free again once its picture goes out; two fit.
    EXPECT_TRUE(pool.submit(bytesOf(broken), taggedSample(1, {16, 16})));
    EXPECT_TRUE(pool.submit(bytesOf(good), taggedSample(2, {16, 16})));
    EXPECT_FALSE(pool.submit(bytesOf(good), taggedSample(3, {16, 16})));
    EXPECT_EQ(pool.droppedWhileFull(), 1u);
    release.count_down();
    ASSERT_TRUE(delivered.waitFor(2));
    pool.stop();
    EXPECT_EQ(pool.failedToDecode(), 1u);
    const std::lock_guard guard(delivered.lock);
    ASSERT_EQ(delivered.samples.size(), 2u);
    EXPECT_EQ(delivered.samples[0].presentationTime.value, 0);
    EXPECT_EQ(delivered.samples[1].presentationTime.value, 2);
}

TEST(MjpegDecodePoolTest, DeliversNothingOnceStoppedEvenFromItsOwnCallback) {
    PoolDeliveries delivered;
    std::unique_ptr<MjpegDecodePool> pool;
    pool = std::make_unique<MjpegDecodePool>(2, 4, [&](const SampleBuffer& sample) {
        delivered.add(sample);
        pool->stop();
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
