#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace framewell::platform {
namespace {

TEST(JsonWriterTest, WritesSortedKeysCompactOrIndented) {
    const QJsonObject object{{"b", 1}, {"a", QJsonArray{0.5, true}}};
    EXPECT_EQ(JsonWriter::write(object), QByteArray(R"({"a":[0.5,true],"b":1})"));
    EXPECT_EQ(JsonWriter::write(object, JsonWriter::Format::indented),
              QByteArray("{\n    \"a\": [\n        0.5,\n        true\n    ],\n    \"b\": 1\n}\n"));
    EXPECT_EQ(JsonWriter::write(QJsonArray{1, "x"}), QByteArray(R"([1,"x"])"));
}

TEST(JsonWriterTest, RefusesNonFiniteNumbersAtAnyDepth) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (const double value : values) {
        const QJsonObject nested{{"outer", QJsonObject{{"list", QJsonArray{1, QJsonArray{value}}}}}};
        EXPECT_EQ(JsonWriter::write(nested), std::unexpected(JsonWriter::Error::nonFiniteNumber));
        EXPECT_EQ(JsonWriter::write(QJsonArray{value}), std::unexpected(JsonWriter::Error::nonFiniteNumber));
    }
    EXPECT_TRUE(JsonWriter::isFinite(QJsonObject{{"max", std::numeric_limits<double>::max()}}));
}

}  // namespace
}  // namespace framewell::platform
