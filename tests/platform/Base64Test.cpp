#include "platform/Base64.h"

#include <gtest/gtest.h>

namespace framewell::platform {
namespace {

TEST(Base64Test, AcceptsOnlyTheCanonicalText) {
    struct Case {
        QByteArray text;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"", QByteArray()},
        {"YQ==", QByteArray("a")},
        {"YWI=", QByteArray("ab")},
        {"YWJj", QByteArray("abc")},
        {"+/8=", QByteArray("\xfb\xff", 2)},
        {"YQ", std::nullopt},       // padding missing
        {"YR==", std::nullopt},     // non-zero padding bits
        {"YWJ=", std::nullopt},     // non-zero padding bits
        {"YW Jj", std::nullopt},    // white space
        {"YWJj\n", std::nullopt},   // line break
        {"-_8=", std::nullopt},     // URL alphabet
        {"YQ===", std::nullopt},    // extra padding
        {"YQ==YQ==", std::nullopt}, // padding inside
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64::decodeCanonical(c.text), c.expected) << c.text.toStdString();
    }
    EXPECT_EQ(Base64::encode(QByteArray("\xfb\xff", 2)), QByteArray("+/8="));
}

}  // namespace
}  // namespace framewell::platform
