#include "platform/json/JsonArray.h"
#include "platform/json/JsonObject.h"
#include "platform/json/JsonReader.h"

#include <gtest/gtest.h>

namespace framewell::platform {
namespace {

using Code = JsonReadError::Code;

constexpr JsonReader::Limits defaultLimits{1 << 20, 24, 100'000};

std::expected<JsonValue, JsonReadError> read(QByteArrayView text, JsonReader::Limits limits = defaultLimits,
                                             JsonReader::TopLevel top = JsonReader::TopLevel::container) {
    return JsonReader::read(text, limits, top);
}

std::optional<Code> errorOf(QByteArrayView text, JsonReader::Limits limits = defaultLimits) {
    const auto value = read(text, limits);
    return value ? std::nullopt : std::optional(value.error().code);
}

QByteArray nestedArrays(int count) { return QByteArray(count, '[') + QByteArray(count, ']'); }

TEST(JsonReaderTest, RefusesMalformedDocumentsWithTheirReason) {
    struct Case {
        QByteArray text;
        std::optional<Code> expected;
    };
    const Case cases[] = {
        {"", Code::size},
        {"[1,]", Code::emptyToken},
        {"[,1]", Code::emptyToken},
        {"[1 2]", Code::syntax},
        {R"({"a" 1})", Code::syntax},
        {R"({"a":1,})", Code::syntax},
        {R"({1:2})", Code::syntax},
        {"[1", Code::syntax},
        {R"(["abc)", Code::unterminatedString},
        {R"(["ab\")", Code::unterminatedString},
        {R"({"a":1,"a":2})", Code::duplicateKey},
        {R"({"a":1,"\u0061":2})", Code::duplicateKey},
        // "é" composed and decomposed are one key.
        {"{\"\xC3\xA9\":1,\"e\xCC\x81\":2}", Code::duplicateKey},
        {"{} x", Code::trailingBytes},
        {"{}{}", Code::trailingBytes},
        {"[tru]", Code::invalidLiteral},
        {"[01]", Code::invalidLiteral},
        {"[1.]", Code::invalidLiteral},
        {"[+1]", Code::invalidLiteral},
        {"[NaN]", Code::invalidLiteral},
        {"[1e400]", Code::numberOutOfRange},
        {R"(["\x"])", Code::invalidEscape},
        {R"(["\ud800"])", Code::invalidEscape},
        {R"(["\udc00"])", Code::invalidEscape},
        {"[\"a\tb\"]", Code::controlCharacter},
        {"[\"\xC0\xAF\"]", Code::invalidUtf8},
        {"[\"\xED\xA0\x80\"]", Code::invalidUtf8},
        {"[\"\xF4\x90\x80\x80\"]", Code::invalidUtf8},
        {"[\"\xE2\x82\"]", Code::invalidUtf8},
        {"7", Code::scalarDocument},
        {"\"text\"", Code::scalarDocument},
        {"{} \n\r\t", std::nullopt},
        {R"({"a":{"b":[1,-2.5e3,true,false,null,"\u00e9\ud83d\ude00"]}})", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.text), c.expected) << c.text.toStdString();
    }
}

// {"k0":0,"k1":1,...} with `count` members, the last one named `lastKey`.
QByteArray objectWithMembers(int count, const QByteArray& lastKey) {
    QByteArray text = "{";
    for (int i = 0; i < count; ++i) {
        const QByteArray key = i + 1 == count ? lastKey : "k" + QByteArray::number(i);
        text += (i > 0 ? "," : "") + ("\"" + key + "\":" + QByteArray::number(i));
    }
    return text + "}";
}

TEST(JsonReaderTest, LargeObjectsFindDuplicatesAndKeysAlike) {
    // Around the size where a key index replaces searching in place.
    for (const int count : {15, 16, 17, 18, 40}) {
        const auto distinct = read(objectWithMembers(count, "last"));
        ASSERT_TRUE(distinct) << count;
        const JsonObject& members = distinct->toObject();
        EXPECT_EQ(members.size(), count);
        for (int i = 0; i + 1 < count; ++i) {
            const JsonValue* value = members.value(QStringLiteral("k%1").arg(i));
            ASSERT_NE(value, nullptr) << count << " " << i;
            EXPECT_EQ(value->toInteger(), i);
        }
        EXPECT_EQ(members.value(u"last")->toInteger(), count - 1);
        EXPECT_EQ(members.value(u"k99"), nullptr);
        for (const QByteArray& repeated : {QByteArray("k0"), "k" + QByteArray::number(count - 2)}) {
            EXPECT_EQ(errorOf(objectWithMembers(count, repeated)), Code::duplicateKey) << count << " " << repeated.toStdString();
        }
    }
}

TEST(JsonReaderTest, BoundsSizeDepthAndValueCount) {
    // Size: exactly the limit passes, one byte more fails.
    const QByteArray padded = "[" + QByteArray(14, ' ') + "]";
    EXPECT_EQ(errorOf(padded, {16, 24, 10}), std::nullopt);
    EXPECT_EQ(errorOf(padded + " ", {16, 24, 10}), Code::size);
    // Depth: 25 nested arrays hold values at depths 0 to 24.
    EXPECT_EQ(errorOf(nestedArrays(25)), std::nullopt);
    EXPECT_EQ(errorOf(nestedArrays(26)), Code::bounds);
    // Values: an array of three numbers is four values; keys do not count.
    EXPECT_EQ(errorOf("[1,2,3]", {100, 24, 4}), std::nullopt);
    EXPECT_EQ(errorOf("[1,2,3,4]", {100, 24, 4}), Code::bounds);
    EXPECT_EQ(errorOf(R"({"a":1,"b":2,"c":3})", {100, 24, 4}), std::nullopt);
    // The limit is checked as a value starts, before its token is read.
    EXPECT_EQ(errorOf("[1,]", {100, 24, 2}), Code::bounds);
}

TEST(JsonReaderTest, TellsIntegersFromOtherNumbers) {
    const auto value = read(R"([1, 1.0, 1e0, -0, 9223372036854775807, 9223372036854775808, true, 0.5])");
    ASSERT_TRUE(value);
    const JsonArray& items = value->toArray();
    ASSERT_EQ(items.size(), 8);
    EXPECT_TRUE(items.at(0).isInteger());
    EXPECT_EQ(items.at(0).toInteger(), 1);
    EXPECT_TRUE(items.at(1).isDouble());
    EXPECT_TRUE(items.at(2).isDouble());
    EXPECT_TRUE(items.at(3).isInteger());
    EXPECT_EQ(items.at(4).toInteger(), std::numeric_limits<qint64>::max());
    // Past 64 bits a whole number is still a number, not an integer.
    EXPECT_TRUE(items.at(5).isDouble());
    EXPECT_DOUBLE_EQ(items.at(5).toDouble(), 9223372036854775808.0);
    EXPECT_TRUE(items.at(6).isBool());
    EXPECT_FALSE(items.at(6).isNumber());
    EXPECT_DOUBLE_EQ(items.at(7).toDouble(), 0.5);
}

TEST(JsonReaderTest, ReadsBareScalarsWhenAskedAndObjectsByKey) {
    const auto number = read("42", defaultLimits, JsonReader::TopLevel::anyValue);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->toInteger(), 42);
    const auto text = read(R"("a\"b\\c\/\n")", defaultLimits, JsonReader::TopLevel::anyValue);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toString(), QStringLiteral("a\"b\\c/\n"));

    const auto object = read("{\"z\":1,\"e\xCC\x81\":\"\xE6\x97\xA5\",\"a\":[]}");
    ASSERT_TRUE(object);
    const JsonObject& members = object->toObject();
    // In document order, in normalisation form C.
    EXPECT_EQ(members.keys(), (QStringList{"z", QStringLiteral("\u00e9"), "a"}));
    ASSERT_NE(members.value(QStringLiteral("\u00e9")), nullptr);
    EXPECT_EQ(members.value(QStringLiteral("\u00e9"))->toString(), QStringLiteral("\u65e5"));
    EXPECT_EQ(members.value(u"missing"), nullptr);
    EXPECT_TRUE(members.hasExactKeys({u"a", u"z", QStringView(u"\u00e9")}));
    EXPECT_FALSE(members.hasExactKeys({u"a", u"z"}));
    EXPECT_FALSE(members.hasExactKeys({u"a", u"z", u"y"}));
}

}  // namespace
}  // namespace framewell::platform
