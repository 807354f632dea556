#include "platform/SecureRandom.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <array>

using namespace framewell::platform;

namespace {

TEST(SecureRandom, BytesHaveTheAskedLength) {
    for (const qsizetype n : {qsizetype{1}, qsizetype{16}, qsizetype{33}, qsizetype{4096}, qsizetype{1'000'003}}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(secureRandomBytes(n).size(), n);
    }
    EXPECT_TRUE(secureRandomBytes(0).isEmpty());
    EXPECT_TRUE(secureRandomBytes(-5).isEmpty());
}

TEST(SecureRandom, EveryByteOfALongRunVaries) {
    // A fill that stops early or repeats a block shows up as equal halves or
    // a constant tail.
    const QByteArray bytes = secureRandomBytes(1 << 16);
    EXPECT_NE(bytes.left(bytes.size() / 2), bytes.mid(bytes.size() / 2));
    EXPECT_NE(bytes.right(64), QByteArray(64, bytes.back()));
    EXPECT_NE(secureRandomBytes(32), secureRandomBytes(32));
}

TEST(SecureRandom, UuidsAreVersionFourWithOnlyTheFixedBitsFixed) {
    constexpr int count = 4000;
    std::array<int, 128> ones{};
    QSet<QUuid> seen;
    for (int i = 0; i < count; ++i) {
        const QUuid uuid = randomUuid();
        ASSERT_EQ(uuid.version(), QUuid::Random);
        ASSERT_EQ(uuid.variant(), QUuid::DCE);
        seen.insert(uuid);
        const QByteArray bytes = uuid.toRfc4122();
        for (int bit = 0; bit < 128; ++bit) {
            ones[bit] += (static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8)) & 1;
        }
    }
    EXPECT_EQ(seen.size(), count);
    // Byte 6 high nibble is 0100, byte 8's top bits are 10; the other 122 bits
    // must take both values (a wrong mask would pin more of them).
    for (int bit = 0; bit < 128; ++bit) {
        SCOPED_TRACE(bit);
        if (bit >= 48 && bit < 52) {
            EXPECT_EQ(ones[bit], bit == 49 ? count : 0);
        } else if (bit == 64 || bit == 65) {
            EXPECT_EQ(ones[bit], bit == 64 ? count : 0);
        } else {
            EXPECT_GT(ones[bit], 0);
            EXPECT_LT(ones[bit], count);
        }
    }
}

TEST(SecureRandom, UpperCaseTextIsTheCanonicalForm) {
    const QUuid known(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
    EXPECT_EQ(uuidStringUpper(known), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));

    const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    for (int i = 0; i < 100; ++i) {
        const QUuid uuid = randomUuid();
        const QString text = uuidStringUpper(uuid);
        ASSERT_TRUE(canonical.match(text).hasMatch()) << text.toStdString();
        EXPECT_EQ(QUuid::fromString(text), uuid);
    }
}

}  // namespace
