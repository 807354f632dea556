#include "platform/Ed25519PublicKey.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace framewell::platform {
namespace {

struct KnownAnswer {
    const char* publicKey;
    const char* message;
    const char* signature;
};

// The first three test vectors of Ed25519 in RFC 8032, section 7.1.
const KnownAnswer knownAnswers[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
     "655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
     "c027beceea1ec40a"},
};

TEST(Ed25519PublicKeyTest, VerifiesTheKnownAnswersAndNothingElse) {
    for (const KnownAnswer& answer : knownAnswers) {
        const QByteArray raw = QByteArray::fromHex(answer.publicKey);
        const QByteArray message = QByteArray::fromHex(answer.message);
        const QByteArray signature = QByteArray::fromHex(answer.signature);
        const auto key = Ed25519PublicKey::fromRaw(raw);
        ASSERT_TRUE(key) << answer.publicKey;
        EXPECT_TRUE(key->verify(message, signature)) << answer.publicKey;

        QByteArray flippedSignature = signature;
        flippedSignature[10] = static_cast<char>(flippedSignature[10] ^ 0x01);
        EXPECT_FALSE(key->verify(message, flippedSignature));
        EXPECT_FALSE(key->verify(message + "x", signature));
        EXPECT_FALSE(key->verify(message, signature.left(63)));
        EXPECT_FALSE(key->verify(message, signature + '\0'));
    }
    // Another vector's key does not verify the first signature.
    const auto other = Ed25519PublicKey::fromRaw(QByteArray::fromHex(knownAnswers[1].publicKey));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->verify({}, QByteArray::fromHex(knownAnswers[0].signature)));
}

TEST(Ed25519PublicKeyTest, RefusesRawKeysOfAnotherLength) {
    const QByteArray raw = QByteArray::fromHex(knownAnswers[0].publicKey);
    EXPECT_EQ(Ed25519PublicKey::fromRaw(raw.left(31)), std::unexpected(Ed25519PublicKey::Error::invalidKey));
    EXPECT_EQ(Ed25519PublicKey::fromRaw(raw + '\0'), std::unexpected(Ed25519PublicKey::Error::invalidKey));
}

}  // namespace
}  // namespace framewell::platform
