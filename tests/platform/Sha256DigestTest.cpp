#include "platform/Sha256Digest.h"

#include <gtest/gtest.h>

using framewell::platform::Sha256Digest;

namespace {

struct Vector {
    QByteArray input;
    const char* hex;
};

// The published test vectors of the SHA-2 standard and its examples.
TEST(Sha256Digest, StandardVectorsGiveTheirLowerCaseDigits) {
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {QByteArray(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.input.left(16).toStdString());
        const Sha256Digest digest = Sha256Digest::of(v.input);
        EXPECT_EQ(digest.hexString(), QString::fromLatin1(v.hex));
        EXPECT_EQ(digest.toByteArray(), QByteArray::fromHex(v.hex));
    }
}

TEST(Sha256Digest, TextIsSixtyFourLowerCaseDigitsAndEqualityFollowsTheBytes) {
    const Sha256Digest a = Sha256Digest::of("abc");
    const QString hex = a.hexString();
    ASSERT_EQ(hex.size(), 64);
    for (const QChar c : hex)
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << int{c.unicode()};
    EXPECT_EQ(a, Sha256Digest::of(QByteArray("abc")));
    EXPECT_NE(a, Sha256Digest::of("abd"));
    // Embedded zero bytes are part of the input, not its end.
    EXPECT_NE(Sha256Digest::of(QByteArray("a\0b", 3)), Sha256Digest::of(QByteArray("a")));
}

}  // namespace
