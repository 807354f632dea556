#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTCatalogFieldReaders.h"

#include "platform/json/JsonArray.h"
#include "platform/json/JsonReader.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

using platform::JsonValue;

JsonValue jsonOf(const QByteArray& text) {
    auto value = platform::JsonReader::read(text, {1 << 16, 24, 1000}, platform::JsonReader::TopLevel::anyValue);
    EXPECT_TRUE(value) << text.toStdString();
    return value ? *value : JsonValue();
}

JsonValue text(const QString& value) { return JsonValue::fromString(value); }

std::unexpected<LUTOnlineCatalogError> refused(const char* reason) {
    return std::unexpected(LUTOnlineCatalogError::invalid(QString::fromLatin1(reason)));
}

TEST(LUTCatalogFieldReadersTest, IntegerAcceptsWholeNumbersFromOneToTheMaximum) {
    struct Case {
        QByteArray json;
        std::expected<qint64, LUTOnlineCatalogError> expected;
    };
    const Case cases[] = {
        {"0", refused("integer")},  {"1", 1},    {"-1", refused("integer")}, {"true", refused("integer")},
        {"1.0", refused("integer")}, {"1e0", refused("integer")}, {"\"1\"", refused("integer")},
        {"1000", 1000},             {"1001", refused("integer")},
    };
    for (const Case& c : cases) {
        const JsonValue value = jsonOf(c.json);
        EXPECT_EQ(catalogInteger(&value, 1000), c.expected) << c.json.toStdString();
    }
    const JsonValue largest = jsonOf("9007199254740991");
    EXPECT_EQ(catalogInteger(&largest, catalogMaximumInteger), catalogMaximumInteger);
    const JsonValue beyond = jsonOf("9007199254740992");
    EXPECT_EQ(catalogInteger(&beyond, catalogMaximumInteger), refused("integer"));
    EXPECT_EQ(catalogInteger(nullptr, 1000), refused("integer"));
}

TEST(LUTCatalogFieldReadersTest, Base64AcceptsCanonicalTextOfOneToMaximumBytes) {
    const QByteArray bytes64(64, '\x5a');
    struct Case {
        const char* what;
        QString value;
        std::expected<QByteArray, LUTOnlineCatalogError> expected;
    };
    const Case cases[] = {
        {"empty", "", refused("base64")},
        {"without padding", "YQ", refused("base64")},
        {"non-zero padding bits", "YR==", refused("base64")},
        {"line break", "YQ==\n", refused("base64")},
        {"one byte", "YQ==", QByteArray("a")},
        {"64 bytes", QString::fromLatin1(bytes64.toBase64()), bytes64},
        {"65 bytes", QString::fromLatin1((bytes64 + 'x').toBase64()), refused("base64")},
    };
    for (const Case& c : cases) {
        const JsonValue value = text(c.value);
        EXPECT_EQ(catalogBase64(&value, 64), c.expected) << c.what;
    }
    const JsonValue number = jsonOf("1");
    EXPECT_EQ(catalogBase64(&number, 64), refused("base64"));
}

TEST(LUTCatalogFieldReadersTest, Sha256AcceptsExactlySixtyFourLowerCaseDigits) {
    const QString digest = sha256Hex("abc");
    EXPECT_EQ(digest, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    struct Case {
        QString value;
        bool accepted;
    };
    const Case cases[] = {
        {digest, true},
        {digest + u'\n', false},
        {digest.left(63), false},
        {digest.toUpper(), false},
        {digest.left(63) + u'g', false},
        {u' ' + digest.left(63), false},
    };
    for (const Case& c : cases) {
        const JsonValue value = text(c.value);
        EXPECT_EQ(catalogSHA256(&value).has_value(), c.accepted) << c.value.toStdString();
    }
}

TEST(LUTCatalogFieldReadersTest, LabelRefusesEmptyPaddedOverlongAndControlTexts) {
    struct Case {
        const char* what;
        QString value;
        bool accepted;
    };
    const Case cases[] = {
        {"plain", "Warm film", true},
        {"exactly the maximum", QString(10, u'x'), true},
        {"one unit over", QString(11, u'x'), false},
        {"surrogate pair counts two units", QString(8, u'x') + QStringLiteral("\U0001F600"), true},
        {"surrogate pair over the maximum", QString(9, u'x') + QStringLiteral("\U0001F600"), false},
        {"empty", "", false},
        {"leading space", " Warm", false},
        {"trailing tab", "Warm\t", false},
        {"trailing no-break space", QStringLiteral("Warm\u00a0"), false},
        {"trailing line separator", QStringLiteral("Warm\u2028"), false},
        {"inner space", "Warm film", true},
        {"right-to-left override", QStringLiteral("Wa\u202erm"), false},
        {"isolate", QStringLiteral("Wa\u2066rm"), false},
        {"C1 control", QStringLiteral("Wa\u0085rm"), false},
        {"delete", QStringLiteral("Wa\u007frm"), false},
        {"line feed inside", "Wa\nrm", false},
    };
    for (const Case& c : cases) {
        const JsonValue value = text(c.value);
        EXPECT_EQ(catalogLabel(&value, 10).has_value(), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(catalogLabel(&value, 10), refused("label")) << c.what;
        }
    }
}

TEST(LUTCatalogFieldReadersTest, TimestampAcceptsOnlyExistingUtcSeconds) {
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"2025-01-01T00:00:00Z", true},      {"2025-02-30T00:00:00Z", false}, {"2025-01-01T00:00:00.000Z", false},
        {"2025-01-01T00:00:00+00:00", false}, {"2025-01-01T24:00:00Z", false}, {"2025-01-01T00:00:60Z", false},
        {"2025-01-01T00:00:00Z\n", false},
    };
    for (const Case& c : cases) {
        const JsonValue value = text(QString::fromLatin1(c.value));
        const auto time = catalogTimestamp(&value);
        EXPECT_EQ(time.has_value(), c.accepted) << c.value;
        if (!c.accepted) {
            EXPECT_EQ(time, refused("timestamp")) << c.value;
        }
    }
    const JsonValue accepted = text(QStringLiteral("2025-01-01T00:00:00Z"));
    EXPECT_EQ(catalogTimestamp(&accepted), platform::WallTime(std::chrono::seconds(1'735'689'600)));
}

TEST(LUTCatalogFieldReadersTest, ObjectFieldsRequireExactlyTheExpectedKeys) {
    const JsonValue exact = jsonOf(R"({"a":1,"b":2})");
    const JsonValue extra = jsonOf(R"({"a":1,"b":2,"c":3})");
    const JsonValue missing = jsonOf(R"({"a":1})");
    const JsonValue array = jsonOf("[1,2]");
    EXPECT_TRUE(catalogObjectFields(&exact, {u"a", u"b"}));
    EXPECT_EQ(catalogObjectFields(&extra, {u"a", u"b"}), refused("object fields"));
    EXPECT_EQ(catalogObjectFields(&missing, {u"a", u"b"}), refused("object fields"));
    EXPECT_EQ(catalogObjectFields(&array, {u"a", u"b"}), refused("object fields"));
    EXPECT_EQ(catalogObjectFields(nullptr, {u"a", u"b"}), refused("object fields"));
}

}  // namespace
}  // namespace framewell
