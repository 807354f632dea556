#include "capture/recording/CubeLookRenderer.h"

#include "capture/recording/OutputLookEffectCache.h"
#include "platform/media/PixelBuffer.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

using namespace framewell;

namespace {

// A ".cube" text of `size` points per axis whose output is `map` of the input.
QByteArray cubeText(int size, const std::function<std::array<float, 3>(float, float, float)>& map,
                    const QByteArray& header = {}) {
    QByteArray text = "# made by the test\nTITLE \"Test look\"\n" + header + "LUT_3D_SIZE " +
                      QByteArray::number(size) + "\n";
    for (int b = 0; b < size; ++b) {
        for (int g = 0; g < size; ++g) {
            for (int r = 0; r < size; ++r) {
                const float scale = 1.0F / float(size - 1);
                const auto out = map(float(r) * scale, float(g) * scale, float(b) * scale);
                text += QByteArray::number(out[0], 'f', 6) + ' ' + QByteArray::number(out[1], 'f', 6) + ' ' +
                        QByteArray::number(out[2], 'f', 6) + '\n';
            }
        }
    }
    return text;
}

std::array<float, 3> identity(float r, float g, float b) { return {r, g, b}; }
std::array<float, 3> inverted(float r, float g, float b) { return {1 - r, 1 - g, 1 - b}; }

std::shared_ptr<platform::PixelBuffer> flatFrame(int width, int height, std::uint8_t y, std::uint8_t cb,
                                                 std::uint8_t cr) {
    auto frame = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    const auto& luma = frame->plane(0);
    const auto& chroma = frame->plane(1);
    std::memset(luma.data, y, luma.bytesPerRow * std::size_t(luma.height));
    for (int row = 0; row < chroma.height; ++row) {
        auto* line = reinterpret_cast<std::uint8_t*>(chroma.data) + std::size_t(row) * chroma.bytesPerRow;
        for (int x = 0; x < chroma.width; ++x) {
            line[2 * x] = cb;
            line[2 * x + 1] = cr;
        }
    }
    return frame;
}

std::array<int, 3> pixel(const platform::PixelBuffer& frame, int x, int y) {
    const auto* luma = reinterpret_cast<const std::uint8_t*>(frame.plane(0).data);
    const auto* chroma = reinterpret_cast<const std::uint8_t*>(frame.plane(1).data);
    const std::size_t c = std::size_t(y / 2) * frame.plane(1).bytesPerRow + std::size_t(x / 2) * 2;
    return {luma[std::size_t(y) * frame.plane(0).bytesPerRow + std::size_t(x)], chroma[c], chroma[c + 1]};
}

TEST(CubeLookRenderer, ParsesWellFormedTables) {
    const auto lut = CubeLookRenderer::parse(cubeText(3, inverted, "DOMAIN_MIN 0 0 0\r\nDOMAIN_MAX 1 1 1\n"));
    ASSERT_TRUE(lut.has_value()) << lut.error().toStdString();
    EXPECT_EQ(lut->title, QStringLiteral("Test look"));
    EXPECT_EQ(lut->size, 3);
    ASSERT_EQ(lut->table.size(), 81U);
    // Red changes fastest: the second entry is (r = 0.5, g = 0, b = 0).
    EXPECT_FLOAT_EQ(lut->table[3], 0.5F);
    EXPECT_FLOAT_EQ(lut->table[4], 1.0F);
    const auto ranged = CubeLookRenderer::parse(cubeText(2, identity, "LUT_3D_INPUT_RANGE 0.0 2.0\n"));
    ASSERT_TRUE(ranged.has_value());
    EXPECT_FLOAT_EQ(ranged->domainMax[1], 2.0F);
}

TEST(CubeLookRenderer, RejectsMalformedTables) {
    const QByteArray good = cubeText(2, identity);
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"no size", "0 0 0\n"},
        {"size 1", "LUT_3D_SIZE 1\n0 0 0\n"},
        {"size too large", "LUT_3D_SIZE 129\n"},
        {"fractional size", "LUT_3D_SIZE 2.5\n"},
        {"size twice", "LUT_3D_SIZE 2\nLUT_3D_SIZE 2\n"},
        {"entry missing", good.left(good.lastIndexOf('\n', good.size() - 2) + 1)},
        {"entry too many", good + "0 0 0\n"},
        {"two numbers", "LUT_3D_SIZE 2\n0 0\n"},
        {"not a number", "LUT_3D_SIZE 2\n0 0 x\n"},
        {"infinite", "LUT_3D_SIZE 2\n0 0 inf\n"},
        {"keyword after data", "LUT_3D_SIZE 2\n0 0 0\nDOMAIN_MIN 0 0 0\n"},
        {"1D table", "LUT_1D_SIZE 16\n"},
        {"empty domain", "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 0 1\n" + good},
        {"stray text", "%%\n" + good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lut = CubeLookRenderer::parse(c.text);
        EXPECT_FALSE(lut.has_value());
    }
}

TEST(CubeLookRenderer, LoadsOnlyRegularCubeFiles) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("look.cube"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(cubeText(2, identity));
    }
    ASSERT_TRUE(QFile::link(file, dir.file(QStringLiteral("linked.cube"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.file(QStringLiteral("device.cube"))));
    QFile::copy(file, dir.file(QStringLiteral("look.txt")));
    const struct {
        const char* name;
        QString path;
        bool loads;
    } cases[] = {
        {"regular file", file, true},
        {"symlink to a regular file", dir.file(QStringLiteral("linked.cube")), true},
        {"symlink to a device", dir.file(QStringLiteral("device.cube")), false},
        {"folder", dir.path() + QStringLiteral("/"), false},
        {"missing", dir.file(QStringLiteral("gone.cube")), false},
        {"relative", QStringLiteral("look.cube"), false},
        {"other extension", dir.file(QStringLiteral("look.txt")), false},
    };
    const CubeLookRenderer renderer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto effect = renderer.makeEffect(c.path);
        EXPECT_EQ(effect.has_value(), c.loads) << (effect ? "" : effect.error().toStdString());
        if (!effect) {
            EXPECT_FALSE(effect.error().contains(dir.path())) << "the error names the file only";
        }
    }
}

// Flat colours through known looks: the identity keeps them, the inversion
// turns them into their complements, strength mixes linearly, for SD (BT.601)
// and HD (BT.709) frames, odd sizes included.
TEST(CubeLookRenderer, AppliesLooksAtAStrength) {
    const auto identityLook = CubeLookRenderer::effectFor(*CubeLookRenderer::parse(cubeText(17, identity)));
    const auto invertLook = CubeLookRenderer::effectFor(*CubeLookRenderer::parse(cubeText(2, inverted)));
    struct Case {
        const char* name;
        int width;
        int height;
        std::shared_ptr<const OutputLookEffect> look;
        float strength;
        std::array<int, 3> in;
        std::array<int, 3> expected;
    };
    const Case cases[] = {
        {"identity, SD", 64, 48, identityLook, 1.0F, {81, 90, 240}, {81, 90, 240}},
        {"identity, HD", 1280, 720, identityLook, 1.0F, {63, 102, 240}, {63, 102, 240}},
        {"invert black", 64, 48, invertLook, 1.0F, {16, 128, 128}, {235, 128, 128}},
        {"invert red, SD", 33, 17, invertLook, 1.0F, {81, 90, 240}, {170, 166, 16}},
        {"invert red, HD", 1280, 720, invertLook, 1.0F, {63, 102, 240}, {188, 154, 16}},
        {"half strength", 64, 48, invertLook, 0.5F, {16, 128, 128}, {126, 128, 128}},
        {"strength 0", 64, 48, invertLook, 0.0F, {16, 128, 128}, {16, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = flatFrame(c.width, c.height, std::uint8_t(c.in[0]), std::uint8_t(c.in[1]), std::uint8_t(c.in[2]));
        ASSERT_TRUE(c.look->apply(*frame, c.strength));
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.width - 1, c.height - 1}, std::pair{c.width / 2, 1}}) {
            const auto out = pixel(*frame, x, y);
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_NEAR(out[i], c.expected[i], 2) << "component " << i << " at " << x << "," << y;
            }
        }
    }
    auto bgra = platform::PixelBuffer::make(platform::PixelFormat::bgra, 8, 8);
    EXPECT_FALSE(invertLook->apply(*bgra, 1.0F));
}

TEST(CubeLookRenderer, EffectCacheBuildsEachLookOnceAndKeepsTwelve) {
    struct CountingRenderer final : OutputLookRenderer {
        mutable std::atomic<int> builds{0};
        std::expected<std::shared_ptr<const OutputLookEffect>, QString> makeEffect(const QString&) const override {
            ++builds;
            return CubeLookRenderer::effectFor(*CubeLookRenderer::parse(cubeText(2, identity)));
        }
    };
    auto renderer = std::make_shared<CountingRenderer>();
    OutputLookEffectCache cache(renderer);
    const auto first = cache.effect(QStringLiteral("a"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(cache.effect(QStringLiteral("a")).value(), *first);
    EXPECT_EQ(renderer->builds.load(), 1);
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(cache.effect(QStringLiteral("look-%1").arg(i)).has_value());
    }
    EXPECT_EQ(cache.size(), OutputLookEffectCache::capacity);
    // "a" was the oldest and has gone: asking again builds it afresh.
    EXPECT_NE(cache.effect(QStringLiteral("a")).value(), *first);
    EXPECT_EQ(renderer->builds.load(), 14);
}

}  // namespace
