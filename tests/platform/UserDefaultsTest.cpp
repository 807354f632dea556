#include "platform/UserDefaults.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace framewell::platform;
using framewell::test::TempDir;
using framewell::test::contentOf;
using framewell::test::modeOf;
using framewell::test::writeFile;

namespace {

const QDateTime sampleDate(QDate(2026, 3, 4), QTime(5, 6, 7, 891), Qt::UTC);

// One sample of each alternative, in the order of DefaultsValue::Storage.
std::vector<DefaultsValue> oneOfEachType() {
    return {
        true,
        qint64{1},
        1.0,
        QStringLiteral("1"),
        QByteArray("1"),
        sampleDate,
        DefaultsArray{1},
        DefaultsDictionary{{QStringLiteral("1"), 1}},
    };
}

// Whether each typed getter finds a value, in the same order.
std::vector<std::function<bool(const UserDefaults&, const QString&)>> typedGetters() {
    return {
        [](const UserDefaults& d, const QString& k) { return d.boolValue(k).has_value(); },
        [](const UserDefaults& d, const QString& k) { return d.integerValue(k).has_value(); },
        [](const UserDefaults& d, const QString& k) { return d.doubleValue(k).has_value(); },
        [](const UserDefaults& d, const QString& k) { return d.stringValue(k).has_value(); },
        [](const UserDefaults& d, const QString& k) { return d.bytesValue(k).has_value(); },
        [](const UserDefaults& d, const QString& k) { return d.dateValue(k).has_value(); },
        [](const UserDefaults& d, const QString& k) { return d.arrayValue(k).has_value(); },
        [](const UserDefaults& d, const QString& k) { return d.dictionaryValue(k).has_value(); },
    };
}

QJsonObject storedEntry(const QByteArray& encoded, const QString& key) {
    return QJsonDocument::fromJson(encoded).object().value(QStringLiteral("values")).toObject().value(key).toObject();
}

}  // namespace

TEST(UserDefaults, AValueReadsOnlyAsItsOwnType) {
    const auto samples = oneOfEachType();
    const auto getters = typedGetters();
    ASSERT_EQ(samples.size(), std::variant_size_v<DefaultsValue::Storage>);
    ASSERT_EQ(getters.size(), samples.size());
    UserDefaults defaults;
    for (size_t stored = 0; stored < samples.size(); ++stored) {
        ASSERT_EQ(samples[stored].value.index(), stored);
        defaults.set(QStringLiteral("key"), samples[stored]);
        EXPECT_EQ(defaults.value(QStringLiteral("key")), samples[stored]);
        for (size_t read = 0; read < getters.size(); ++read) {
            EXPECT_EQ(getters[read](defaults, QStringLiteral("key")), read == stored)
                << "stored alternative " << stored << ", read as alternative " << read;
        }
    }
    EXPECT_EQ(defaults.dateValue(QStringLiteral("key")), std::nullopt);
    defaults.set(QStringLiteral("key"), sampleDate);
    EXPECT_EQ(defaults.dateValue(QStringLiteral("key")), sampleDate);
}

TEST(UserDefaults, RegisteredDefaultsStandInOnlyForMissingValues) {
    UserDefaults defaults;
    defaults.registerDefaults({{QStringLiteral("bitrate"), 6000}, {QStringLiteral("name"), "Studio"}});
    EXPECT_EQ(defaults.integerValue(QStringLiteral("bitrate")), 6000);
    EXPECT_FALSE(defaults.contains(QStringLiteral("bitrate")));
    EXPECT_EQ(defaults.value(QStringLiteral("missing")), std::nullopt);

    defaults.set(QStringLiteral("bitrate"), 8000);
    EXPECT_TRUE(defaults.contains(QStringLiteral("bitrate")));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("bitrate")), 8000);

    // A stored value of another type shadows the default and reads as absent.
    defaults.set(QStringLiteral("bitrate"), "fast");
    EXPECT_EQ(defaults.integerValue(QStringLiteral("bitrate")), std::nullopt);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("bitrate")), QStringLiteral("fast"));

    defaults.remove(QStringLiteral("bitrate"));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("bitrate")), 6000);

    // Registering again replaces a default and keeps the others.
    defaults.registerDefaults({{QStringLiteral("bitrate"), 4000}});
    EXPECT_EQ(defaults.integerValue(QStringLiteral("bitrate")), 4000);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("name")), QStringLiteral("Studio"));
}

TEST(UserDefaults, SignalsEachRealChangeOnce) {
    UserDefaults defaults;
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step {
        std::function<void()> change;
        bool emits;
    };
    const Step steps[] = {
        {[&] { defaults.set(QStringLiteral("a"), 1); }, true},
        {[&] { defaults.set(QStringLiteral("a"), 1); }, false},
        {[&] { defaults.set(QStringLiteral("a"), 1.0); }, true},  // same number, other type
        {[&] { defaults.set(QStringLiteral("a"), -0.0); }, true},
        {[&] { defaults.set(QStringLiteral("a"), nan); }, true},
        {[&] { defaults.set(QStringLiteral("a"), nan); }, false},
        {[&] { defaults.set(QStringLiteral("a"), DefaultsArray{1, DefaultsArray{nan}}); }, true},
        {[&] { defaults.set(QStringLiteral("a"), DefaultsArray{1, DefaultsArray{nan}}); }, false},
        {[&] { defaults.set(QStringLiteral("a"), DefaultsArray{1, DefaultsArray{2.0}}); }, true},
        {[&] { defaults.remove(QStringLiteral("a")); }, true},
        {[&] { defaults.remove(QStringLiteral("a")); }, false},
        {[&] { defaults.registerDefaults({{QStringLiteral("a"), 3}}); }, false},
    };
    int expected = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].change();
        expected += steps[i].emits ? 1 : 0;
        ASSERT_EQ(spy.count(), expected) << "step " << i;
        if (steps[i].emits) {
            EXPECT_EQ(spy.last().at(0).toString(), QStringLiteral("a"));
        }
    }
}

TEST(UserDefaultsFile, EncodesEachTypeWithItsTag) {
    const QByteArray encoded = UserDefaults::encode({
        {QStringLiteral("flag"), true},
        {QStringLiteral("bytes"), QByteArray("\x00\xff", 2)},
        {QStringLiteral("when"), QDateTime(QDate(2026, 3, 4), QTime(7, 6, 7, 891), Qt::OffsetFromUTC, 7200)},
        {QStringLiteral("list"), DefaultsArray{"x"}},
    });
    const QJsonObject root = QJsonDocument::fromJson(encoded).object();
    EXPECT_EQ(root.value(QStringLiteral("version")).toInt(), 1);
    EXPECT_TRUE(encoded.contains("\n    \"values\""));  // indented
    const auto tagged = [](const char* type, const QJsonValue& value) {
        return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("value"), value}};
    };
    EXPECT_EQ(storedEntry(encoded, QStringLiteral("flag")), tagged("bool", true));
    EXPECT_EQ(storedEntry(encoded, QStringLiteral("bytes")), tagged("bytes", QStringLiteral("AP8=")));
    EXPECT_EQ(storedEntry(encoded, QStringLiteral("when")), tagged("date", QStringLiteral("2026-03-04T05:06:07.891Z")));
    EXPECT_EQ(storedEntry(encoded, QStringLiteral("list")),
              tagged("array", QJsonArray{tagged("string", QStringLiteral("x"))}));
}

TEST(UserDefaultsFile, WritesNumbersThatJsonWouldLoseAsText) {
    constexpr qint64 exact = qint64{1} << 53;
    struct Case {
        DefaultsValue value;
        QJsonValue written;
    };
    const Case cases[] = {
        {qint64{exact}, QJsonValue(exact)},
        {qint64{-exact}, QJsonValue(-exact)},
        {qint64{exact + 1}, QStringLiteral("9007199254740993")},
        {qint64{-exact - 1}, QStringLiteral("-9007199254740993")},
        {std::numeric_limits<qint64>::min(), QStringLiteral("-9223372036854775808")},
        {std::numeric_limits<qint64>::max(), QStringLiteral("9223372036854775807")},
        {std::numeric_limits<double>::quiet_NaN(), QStringLiteral("nan")},
        {std::numeric_limits<double>::infinity(), QStringLiteral("inf")},
        {-std::numeric_limits<double>::infinity(), QStringLiteral("-inf")},
        {0.1, 0.1},
    };
    for (const Case& c : cases) {
        const QByteArray encoded = UserDefaults::encode({{QStringLiteral("k"), c.value}});
        EXPECT_EQ(storedEntry(encoded, QStringLiteral("k")).value(QStringLiteral("value")), c.written)
            << encoded.toStdString();
    }
}

TEST(UserDefaultsFile, DecodeRefusesMalformedInputAndSkipsUnknownTypes) {
    const char* const malformed[] = {
        "",
        "not json",
        "[]",
        R"({"values":{}})",
        R"({"version":2,"values":{}})",
        R"({"version":1,"values":[]})",
        R"({"version":1,"values":{"a":true}})",
        R"({"version":1,"values":{"a":{"value":true}}})",
        R"({"version":1,"values":{"a":{"type":"bool"}}})",
        R"({"version":1,"values":{"a":{"type":"bool","value":"true"}}})",
        R"({"version":1,"values":{"a":{"type":"integer","value":1.5}}})",
        R"({"version":1,"values":{"a":{"type":"integer","value":"12x"}}})",
        R"({"version":1,"values":{"a":{"type":"double","value":"infinity"}}})",
        R"({"version":1,"values":{"a":{"type":"bytes","value":"!!"}}})",
        R"({"version":1,"values":{"a":{"type":"date","value":"yesterday"}}})",
        R"({"version":1,"values":{"a":{"type":"array","value":[1]}}})",
        R"({"version":1,"values":{"a":{"type":"dictionary","value":{"b":{"type":"string","value":3}}}}})",
    };
    for (const char* text : malformed) {
        EXPECT_EQ(UserDefaults::decode(QByteArray(text)), std::nullopt) << text;
    }

    const auto decoded = UserDefaults::decode(R"({"version":1,"values":{
        "colour":{"type":"colour","value":"red"},
        "kept":{"type":"array","value":[{"type":"colour","value":1},{"type":"integer","value":7}]},
        "flag":{"type":"bool","value":false}}})");
    ASSERT_TRUE(decoded);
    const DefaultsDictionary expected{{QStringLiteral("kept"), DefaultsArray{7}}, {QStringLiteral("flag"), false}};
    EXPECT_EQ(*decoded, expected);
}

TEST(UserDefaultsFile, EveryTypeSurvivesARoundTripThroughTheFile) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("config/app/defaults.json"));
    const DefaultsDictionary nested{
        {QStringLiteral("inner"), DefaultsArray{qint64{1} << 60, "two", DefaultsDictionary{{"deep", 2.5}}}},
        {QStringLiteral("empty"), DefaultsArray{}},
    };
    const DefaultsDictionary values{
        {QStringLiteral("bool"), false},
        {QStringLiteral("int.small"), -42},
        {QStringLiteral("int.max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("int.min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("int.edge"), (qint64{1} << 53) + 1},
        {QStringLiteral("double"), 0.1 + 0.2},
        {QStringLiteral("double.tiny"), 5e-324},
        {QStringLiteral("double.inf"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("double.-inf"), -std::numeric_limits<double>::infinity()},
        {QStringLiteral("string"), QStringLiteral("Grüße \"quoted\" \n line")},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\xfe\xff", 4)},
        {QStringLiteral("date"), sampleDate},
        {QStringLiteral("date.offset"), QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 1), Qt::OffsetFromUTC, -18000)},
        {QStringLiteral("array"), DefaultsArray{true, 1, 1.5, "s", QByteArray("b"), sampleDate, nested}},
        {QStringLiteral("dictionary"), nested},
    };
    {
        UserDefaults writer(path);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            writer.set(it.key(), it.value());
        }
        writer.set(QStringLiteral("double.nan"), std::numeric_limits<double>::quiet_NaN());
        writer.set(QStringLiteral("nested.nan"), DefaultsArray{std::numeric_limits<double>::quiet_NaN()});
        writer.flush();
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(modeOf(dir.file(QStringLiteral("config/app"))), 0700u);
    }

    const UserDefaults reader(path);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        EXPECT_EQ(reader.value(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(reader.dateValue(QStringLiteral("date.offset"))->timeSpec(), Qt::UTC);
    EXPECT_EQ(reader.dateValue(QStringLiteral("date"))->time().msec(), 891);
    EXPECT_TRUE(std::isnan(reader.doubleValue(QStringLiteral("double.nan")).value_or(0)));
    const auto nestedNan = reader.arrayValue(QStringLiteral("nested.nan"));
    ASSERT_TRUE(nestedNan && nestedNan->size() == 1);
    EXPECT_TRUE(std::isnan(std::get<double>(nestedNan->at(0).value)));
}

TEST(UserDefaultsFile, WritesOnlyRealChangesAndFlushesOnDestruction) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("defaults.json"));
    {
        UserDefaults defaults(path);
        defaults.set(QStringLiteral("a"), 1);
        defaults.flush();
        ASSERT_TRUE(QFile::remove(path));
        defaults.set(QStringLiteral("a"), 1);
        defaults.remove(QStringLiteral("missing"));
        defaults.flush();
        EXPECT_FALSE(QFile::exists(path));
        defaults.set(QStringLiteral("b"), 2);
    }
    const UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("a")), 1);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("b")), 2);
}

TEST(UserDefaultsFile, KeepsACorruptFileAsideAndStartsEmpty) {
    for (const QByteArray& corrupt : {QByteArray("{\"version\":1,\"values\":{\"a\""), QByteArray()}) {
        TempDir dir;
        const QString path = dir.file(QStringLiteral("defaults.json"));
        const QString kept = path + QStringLiteral(".corrupt");
        writeFile(path, corrupt);

        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
        EXPECT_EQ(contentOf(kept), corrupt);
        EXPECT_FALSE(QFile::exists(path));

        defaults.set(QStringLiteral("a"), true);
        defaults.flush();
        EXPECT_EQ(UserDefaults::decode(contentOf(path)), (DefaultsDictionary{{QStringLiteral("a"), true}}));
        EXPECT_EQ(contentOf(kept), corrupt);
    }
}

TEST(UserDefaultsFile, ChangesFromManyThreadsAllLand) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("defaults.json"));
    constexpr int threads = 8;
    constexpr int keysPerThread = 50;
    std::atomic<int> signalled{0};
    {
        UserDefaults defaults(path);
        QObject::connect(&defaults, &UserDefaults::valueChanged, &defaults, [&] { ++signalled; },
                         Qt::DirectConnection);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&defaults, t] {
                for (int k = 0; k < keysPerThread; ++k) {
                    const QString key = QStringLiteral("t%1.k%2").arg(t).arg(k);
                    defaults.set(key, qint64{t * 1000 + k});
                    (void)defaults.integerValue(key);
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
        defaults.flush();
        const UserDefaults reloaded(path);
        for (int t = 0; t < threads; ++t) {
            for (int k = 0; k < keysPerThread; ++k) {
                EXPECT_EQ(reloaded.integerValue(QStringLiteral("t%1.k%2").arg(t).arg(k)), t * 1000 + k);
            }
        }
    }
    EXPECT_EQ(signalled.load(), threads * keysPerThread);
}
