#include "imaging/looks/LUTCanonical.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using framewell::LUTCanonical;
using framewell::LUTCanonicalError;
using Case = LUTCanonicalError::Case;

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Canonical bytes written by hand (not through the encoder under test):
// header, then N^3 entries from `entry`, all little-endian.
struct Canonical {
    quint16 version = 1;
    quint16 dimension = 16;
    float domain[6] = {0, 0, 0, 1, 1, 1};

    QByteArray bytes(float (*entry)(int index, int channel) = nullptr) const {
        QByteArray out("RVLUT1\0\0", 8);
        const char v[2] = {static_cast<char>(version & 0xFF), static_cast<char>(version >> 8)};
        const char d[2] = {static_cast<char>(dimension & 0xFF), static_cast<char>(dimension >> 8)};
        out.append(v, 2).append(d, 2);
        out.append(reinterpret_cast<const char*>(domain), sizeof domain);
        const int entries = int{dimension} * dimension * dimension;
        QByteArray values(qsizetype{entries} * 12, '\0');
        for (int i = 0; i < entries && entry; ++i) {
            for (int c = 0; c < 3; ++c) {
                const float value = entry(i, c);
                std::memcpy(values.data() + 12 * i + 4 * c, &value, 4);
            }
        }
        return out + values;
    }
};

float ramp(int index, int channel) { return static_cast<float>((index * 7 + channel * 3) % 101) / 100.0F - 0.2F; }

// Puts one float at `offset`.
QByteArray withFloat(QByteArray bytes, qsizetype offset, float value) {
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

QByteArray withEntry(QByteArray bytes, int index, float r, float g, float b) {
    bytes = withFloat(bytes, 36 + 12 * index, r);
    bytes = withFloat(bytes, 40 + 12 * index, g);
    return withFloat(bytes, 44 + 12 * index, b);
}

TEST(LUTCanonical, SizesAndTheLengthCeiling) {
    EXPECT_EQ(std::vector<int>(LUTCanonical::supportedDimensions().begin(), LUTCanonical::supportedDimensions().end()),
              (std::vector<int>{16, 17, 32, 33, 64}));
    EXPECT_EQ(LUTCanonical::maximumEncodedLength(), 3'145'764);
    const std::pair<int, qsizetype> lengths[] = {{16, 49'188}, {17, 58'992}, {32, 393'252}, {33, 431'280}, {64, 3'145'764}};
    for (const auto& [n, length] : lengths) {
        EXPECT_EQ(LUTCanonical::encodedLength(n), length) << n;
        Canonical c;
        c.dimension = static_cast<quint16>(n);
        EXPECT_TRUE(LUTCanonical::decode(c.bytes(ramp)).has_value()) << n;
    }
}

TEST(LUTCanonical, RefusalsInTheirOrderWithTheirPayloads) {
    const QByteArray valid = Canonical{}.bytes(ramp);
    auto header = [](const char* fieldBytes, qsizetype offset) {
        QByteArray bytes = Canonical{}.bytes(ramp);
        bytes[offset] = fieldBytes[0];
        bytes[offset + 1] = fieldBytes[1];
        return bytes;
    };
    Canonical c17;
    c17.dimension = 17;
    Canonical thinGreen;
    thinGreen.domain[4] = 0.0000005F;
    Canonical reversed;
    reversed.domain[3] = -0.5F;
    Canonical nanMinimum;  // also has no span: the value test comes first
    nanMinimum.domain[0] = nan;
    Canonical hugeBlueMaximum;
    hugeBlueMaximum.domain[5] = 70000;
    QByteArray wrongMagicHuge(3'145'765, 'x');
    QByteArray badMagic = valid;
    badMagic[6] = 1;

    struct Row {
        const char* what;
        QByteArray bytes;
        LUTCanonicalError error;
    };
    const Row rows[] = {
        {"35 bytes with the right magic", valid.left(35), LUTCanonicalError::of(Case::truncated)},
        {"a header alone", valid.left(36), LUTCanonicalError::of(Case::invalidLength)},
        {"3,145,765 bytes with a wrong magic", wrongMagicHuge, LUTCanonicalError::of(Case::invalidLength)},
        {"RVLUT1 then a non-zero byte", badMagic, LUTCanonicalError::of(Case::invalidMagic)},
        {"version 00 01", header("\x00\x01", 8), LUTCanonicalError::unsupportedVersion(256)},
        {"version 02 00", header("\x02\x00", 8), LUTCanonicalError::unsupportedVersion(2)},
        {"dimension 00 10", header("\x00\x10", 10), LUTCanonicalError::unsupportedDimension(4096)},
        {"dimension 12 00", header("\x12\x00", 10), LUTCanonicalError::unsupportedDimension(18)},
        {"17 lattice one entry short", c17.bytes(ramp).chopped(12), LUTCanonicalError::of(Case::invalidLength)},
        {"17 lattice one byte over", c17.bytes(ramp) + '\0', LUTCanonicalError::of(Case::invalidLength)},
        {"green span 0.0000005", thinGreen.bytes(ramp), LUTCanonicalError::of(Case::invalidDomain)},
        {"maximum below minimum", reversed.bytes(ramp), LUTCanonicalError::of(Case::invalidDomain)},
        {"NaN domain minimum", nanMinimum.bytes(ramp), LUTCanonicalError::of(Case::nonFiniteValue)},
        {"70000 in the blue maximum", hugeBlueMaximum.bytes(ramp), LUTCanonicalError::of(Case::valueOutOfRange)},
        {"entry (NaN, 70000, 0)", withEntry(valid, 100, nan, 70000, 0), LUTCanonicalError::of(Case::nonFiniteValue)},
        {"entry (70000, NaN, 0)", withEntry(valid, 100, 70000, nan, 0), LUTCanonicalError::of(Case::valueOutOfRange)},
        {"infinite last entry", withEntry(valid, 4095, 0, 0, INFINITY), LUTCanonicalError::of(Case::nonFiniteValue)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto decoded = LUTCanonical::decode(row.bytes);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), row.error);
    }
    // The same case with another payload is another error.
    EXPECT_NE(LUTCanonicalError::unsupportedVersion(2), LUTCanonicalError::unsupportedVersion(256));
}

TEST(LUTCanonical, BoundaryValuesAreAccepted) {
    const QByteArray bytes = withEntry(Canonical{}.bytes(ramp), 5, 65504, -65504, -0.0F);
    const auto decoded = LUTCanonical::decode(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->values()[5], (LUTCanonical::Color{65504, -65504, 0}));
    EXPECT_EQ(decoded->dimension(), 16);
    EXPECT_EQ(decoded->domainMaximum(), (LUTCanonical::Color{1, 1, 1}));
    EXPECT_EQ(decoded->values()[7], (LUTCanonical::Color{ramp(7, 0), ramp(7, 1), ramp(7, 2)}));
}

TEST(LUTCanonical, SkinSmoothingFollowsTheWholeLookIdExactly) {
    const std::pair<const char16_t*, float> amounts[] = {
        {u"live.skin-natural", 0.28F},      {u"live.beauty-soft", 0.60F},  {u"live.fair-skin-balance", 0.40F},
        {u"live.deep-skin-balance", 0.28F}, {u"live.lowlight-face", 0.48F}, {u"live.outdoor-host", 0.20F},
        {u"LIVE.BEAUTY-SOFT", 0},           {u"live.beauty-soft ", 0},      {u"", 0},
        {u"live.cinema-warm", 0},
    };
    const QByteArray bytes = Canonical{}.bytes(ramp);
    for (const auto& [id, amount] : amounts) {
        SCOPED_TRACE(QString::fromUtf16(id).toStdString());
        EXPECT_EQ(LUTCanonical::skinSmoothingAmount(QStringView(id)), amount);
        EXPECT_EQ(LUTCanonical::decode(bytes, QStringView(id))->skinSmoothingAmount(), amount);
    }
    EXPECT_EQ(LUTCanonical::decode(bytes)->skinSmoothingAmount(), 0);
    // Equality includes the amount: the same bytes under two ids differ.
    EXPECT_NE(*LUTCanonical::decode(bytes, u"live.beauty-soft"), *LUTCanonical::decode(bytes));
    EXPECT_EQ(*LUTCanonical::decode(bytes, u"live.beauty-soft"), *LUTCanonical::decode(bytes, u"live.beauty-soft"));
}

TEST(LUTCanonical, EncodingGivesBackTheDecodedBytes) {
    Canonical c;
    c.dimension = 17;
    c.domain[0] = -0.25F;
    c.domain[5] = 4.5F;
    const QByteArray bytes = withEntry(c.bytes(ramp), 9, 65504, -0.0F, 1e-30F);
    const auto decoded = LUTCanonical::decode(bytes, u"live.outdoor-host");
    ASSERT_TRUE(decoded.has_value());
    // -0 is kept as written: encoding reproduces the input exactly.
    EXPECT_EQ(decoded->encoded(), bytes);
    const auto again = LUTCanonical::decode(decoded->encoded(), u"live.outdoor-host");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *decoded);
    // One changed entry makes the values unequal.
    EXPECT_NE(*LUTCanonical::decode(withEntry(bytes, 200, 0.5F, 0.5F, 0.5F), u"live.outdoor-host"), *decoded);
}

TEST(LUTCanonical, CopiesShareTheTable) {
    const auto decoded = LUTCanonical::decode(Canonical{}.bytes(ramp));
    ASSERT_TRUE(decoded.has_value());
    const LUTCanonical copy = *decoded;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.values().data(), decoded->values().data());
    EXPECT_EQ(copy, *decoded);
}

TEST(LUTCanonical, ColorCubeDataHasFourFloatsPerEntryWithOpaqueAlpha) {
    const auto decoded = LUTCanonical::decode(Canonical{}.bytes(ramp));
    ASSERT_TRUE(decoded.has_value());
    const QByteArray cube = decoded->colorCubeData();
    ASSERT_EQ(cube.size(), 65'536);
    std::vector<float> floats(16'384);
    std::memcpy(floats.data(), cube.constData(), static_cast<std::size_t>(cube.size()));
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(floats[4 * i + 3], 1.0F) << i;
        ASSERT_EQ(floats[4 * i], ramp(i, 0)) << i;
        ASSERT_EQ(floats[4 * i + 1], ramp(i, 1)) << i;
        ASSERT_EQ(floats[4 * i + 2], ramp(i, 2)) << i;
    }
}

}  // namespace
