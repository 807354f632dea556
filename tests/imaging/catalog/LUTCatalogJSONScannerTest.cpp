#include "imaging/catalog/LUTCatalogJSONScanner.h"

#include "platform/json/JsonObject.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

using platform::JsonReadError;

std::optional<LUTOnlineCatalogFailure> failureOf(const QByteArray& document, qsizetype maximumBytes = 16'384,
                                                 qsizetype maximumValues = 4'096) {
    const auto value = LUTCatalogJSONScanner::parse(document, maximumBytes, maximumValues);
    return value ? std::nullopt : std::optional(value.error());
}

LUTOnlineCatalogFailure invalid(const char* reason) {
    return LUTOnlineCatalogError::invalid(QString::fromLatin1(reason));
}

// An envelope-sized object: {"k":"xxx…"} of exactly `size` bytes.
QByteArray objectOfSize(qsizetype size) { return "{\"k\":\"" + QByteArray(size - 8, 'x') + "\"}"; }

QByteArray nestedArrays(int count) { return QByteArray(count, '[') + QByteArray(count, ']'); }

TEST(LUTCatalogJSONScannerTest, RefusesEachFaultWithItsReason) {
    struct Case {
        const char* what;
        QByteArray document;
        qsizetype maximumValues;
        std::optional<LUTOnlineCatalogFailure> expected;
    };
    const Case cases[] = {
        {"empty", "", 4'096, invalid("JSON size")},
        {"16,384 bytes", objectOfSize(16'384), 4'096, std::nullopt},
        {"16,385 bytes", objectOfSize(16'385), 4'096, invalid("JSON size")},
        {"25 nested arrays", nestedArrays(25), 4'096, std::nullopt},
        {"26 nested arrays", nestedArrays(26), 4'096, invalid("JSON bounds")},
        {"four values", "[1,2,3]", 4, std::nullopt},
        {"five values", "[1,2,3,4]", 4, invalid("JSON bounds")},
        {"keys are not values", R"({"a":1,"b":2,"c":3})", 4, std::nullopt},
        {"duplicate key", R"({"a":1,"a":2})", 4'096, invalid("duplicate JSON key")},
        {"duplicate key by escape", R"({"a":1,"\u0061":2})", 4'096, invalid("duplicate JSON key")},
        {"comma before the end", "[1,]", 4'096, invalid("JSON literal")},
        {"missing comma", "[1 2]", 4'096, invalid("JSON syntax")},
        {"missing colon", R"({"a" 1})", 4'096, invalid("JSON syntax")},
        {"unterminated string", R"({"a":"b)", 4'096, invalid("JSON string")},
        {"trailing white space", "{\"a\":1}  \n", 4'096, std::nullopt},
        {"trailing byte", "{\"a\":1} x", 4'096, invalid("JSON trailing bytes")},
        {"trailing zero byte", QByteArray("{}\0", 3), 4'096, invalid("JSON trailing bytes")},
        {"unknown literal", "[nul]", 4'096, JsonReadError{JsonReadError::Code::invalidLiteral, 1}},
        {"bad escape", R"(["\q"])", 4'096, JsonReadError{JsonReadError::Code::invalidEscape, 2}},
        {"top-level scalar", "7", 4'096, JsonReadError{JsonReadError::Code::scalarDocument, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf(c.document, 16'384, c.maximumValues), c.expected) << c.what;
    }
}

TEST(LUTCatalogJSONScannerTest, GivesTheParsedDocument) {
    const auto value = LUTCatalogJSONScanner::parse(R"({"n":2,"s":"x"})", 100, 10);
    ASSERT_TRUE(value);
    ASSERT_TRUE(value->isObject());
    EXPECT_TRUE(value->toObject().value(u"n")->isInteger());
    EXPECT_EQ(value->toObject().value(u"s")->toString(), QStringLiteral("x"));
}

}  // namespace
}  // namespace framewell
