#include "capture/GameEvent.h"
#include "capture/GameEventType.h"
#include "capture/HighlightEvent.h"
#include "capture/SensitivityPreset.h"
#include "support/TestL10nTable.h"
#include "capture/UserKeywordEntry.h"
#include "platform/DecodeError.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace framewell;

namespace {

// One damaged field of an otherwise good record: the key is removed
// (nullopt) or set to the value, and decoding must fail on that key.
struct BadFieldCase {
    const char* key;
    std::optional<QJsonValue> value;
    DecodeError::Code code;
};

template <typename Record>
void expectDecodeFailures(const QJsonObject& good, const std::vector<BadFieldCase>& cases) {
    for (const BadFieldCase& c : cases) {
        QJsonObject json = good;
        const QString key = QString::fromLatin1(c.key);
        if (c.value) {
            json.insert(key, *c.value);
        } else {
            json.remove(key);
        }
        const auto decoded = Record::fromJson(json);
        ASSERT_FALSE(decoded.has_value()) << c.key;
        EXPECT_EQ(decoded.error(), (DecodeError{c.code, key}));
    }
}

// ---- Game events --------------------------------------------------------

TEST(GameEventType, TableIsDeclaredOrderAndConstructionIsExact) {
    const std::vector<std::tuple<GameEventType, QString, bool>> expected{
        {GameEventType::kill, QStringLiteral("kill"), true},
        {GameEventType::death, QStringLiteral("death"), true},
        {GameEventType::goal, QStringLiteral("goal"), true},
        {GameEventType::victory, QStringLiteral("victory"), true},
        {GameEventType::defeat, QStringLiteral("defeat"), false},
        {GameEventType::menu, QStringLiteral("menu"), false},
        {GameEventType::loading, QStringLiteral("loading"), false},
        {GameEventType::gameplay, QStringLiteral("gameplay"), false},
        {GameEventType::unknown, QStringLiteral("unknown"), false},
    };
    std::vector<std::tuple<GameEventType, QString, bool>> listed;
    for (const auto& [type, text] : gameEventTypeRawValues) {
        listed.emplace_back(type, rawValue(type), isHighlightWorthy(type));
        EXPECT_EQ(fromRawValue<GameEventType>(rawValue(type)), type);
        EXPECT_EQ(displayKey(type), QStringLiteral("game_event.") + rawValue(type));
    }
    EXPECT_EQ(listed, expected);
    for (const QString& text : {QStringLiteral("Kill"), QStringLiteral("kills"), QStringLiteral(" kill"), QString()}) {
        EXPECT_EQ(fromRawValue<GameEventType>(text), std::nullopt) << text.toStdString();
    }
}

TEST(GameEventType, DisplayNameLooksUpItsKey) {
    const test::TestL10nTable table({{QStringLiteral("game_event.goal"), QStringLiteral("Goal!")}});
    EXPECT_EQ(displayName(GameEventType::goal, table.manager()), QStringLiteral("Goal!"));
    EXPECT_EQ(displayName(GameEventType::menu, table.manager()), QStringLiteral("game_event.menu"));
}

TEST(GameEventSource, RawValuesNameTheRecognisers) {
    const std::vector<std::pair<GameEvent::Source, QString>> expected{
        {GameEvent::Source::ocr, QStringLiteral("OCR")},
        {GameEvent::Source::coreML, QStringLiteral("CoreML")},
        {GameEvent::Source::fusion, QStringLiteral("OCR+CoreML")}};
    for (const auto& [source, text] : expected) {
        EXPECT_EQ(rawValue(source), text);
        EXPECT_EQ(fromRawValue<GameEvent::Source>(text), source);
    }
    for (const QString& text : {QStringLiteral("ocr"), QStringLiteral("fusion"), QStringLiteral("OCR + CoreML")}) {
        EXPECT_EQ(fromRawValue<GameEvent::Source>(text), std::nullopt) << text.toStdString();
    }
}

// ---- Highlight reasons ----------------------------------------------------

struct ReasonCase {
    QString reason;
    QString symbol;
    QString title;
    QColor color;
};

TEST(HighlightEventReason, FirstMatchingFragmentDecidesEachValue) {
    const test::TestL10nTable table({{QStringLiteral("highlight.audio_spike"), QStringLiteral("Audio spike")},
                                     {QStringLiteral("highlight.visual_change"), QStringLiteral("Visual change")},
                                     {QStringLiteral("highlight.ai_av_combined"), QStringLiteral("AI + AV")},
                                     {QStringLiteral("highlight.av_combined"), QStringLiteral("AV combined")},
                                     {QStringLiteral("highlight.manual"), QStringLiteral("Manual")},
                                     {QStringLiteral("highlight.timer"), QStringLiteral("Timer")},
                                     {QStringLiteral("highlight.limit_exceeded"), QStringLiteral("Limit")}});
    const auto colorOf = [](const char* reason) { return HighlightEvent(QDateTime(), QString::fromLatin1(reason)).reasonColor(); };
    const QColor cyan = colorOf("audio");
    const QColor purple = colorOf("text");
    const QColor pink = colorOf("combined");
    const QColor blue = colorOf("manual");
    const QColor red = colorOf("limit");
    const QColor yellow = colorOf("");
    // The named tints are distinct from each other.
    EXPECT_EQ((QSet<QRgb>{cyan.rgba(), purple.rgba(), pink.rgba(), blue.rgba(), red.rgba(), yellow.rgba()}.size()), 6);
    const QColor orange = QColor::fromRgbF(1.0f, 0.6235f, 0.0392f);

    const std::vector<ReasonCase> cases{
        {QStringLiteral("audio_visual_combined"), QStringLiteral("waveform"), QStringLiteral("Audio spike"), cyan},
        {QStringLiteral("visual"), QStringLiteral("eye"), QStringLiteral("Visual change"), orange},
        {QStringLiteral("text_recognition-kill"), QStringLiteral("text.viewfinder"), QStringLiteral("kill"), purple},
        {QStringLiteral("text_recognition"), QStringLiteral("text.viewfinder"), QString(), purple},
        // Plain "text" has no title rule: the reason shows as written.
        {QStringLiteral("text_only"), QStringLiteral("text.viewfinder"), QStringLiteral("text_only"), purple},
        {QStringLiteral("AI+av combined"), QStringLiteral("brain"), QStringLiteral("AI + AV"), purple},
        {QStringLiteral("AI"), QStringLiteral("brain"), QStringLiteral("AI"), purple},
        {QStringLiteral("combined"), QStringLiteral("wand.and.stars"), QStringLiteral("AV combined"), pink},
        {QStringLiteral("manual_mark"), QStringLiteral("hand.tap"), QStringLiteral("Manual"), blue},
        {QStringLiteral("timed_random"), QStringLiteral("timer"), QStringLiteral("Timer"), yellow},
        {QStringLiteral("limit_hit"), QStringLiteral("star.fill"), QStringLiteral("Limit"), red},
        {QStringLiteral("Audio"), QStringLiteral("star.fill"), QStringLiteral("Audio"), yellow},  // case-sensitive
        {QStringLiteral("ai"), QStringLiteral("star.fill"), QStringLiteral("ai"), yellow},
    };
    for (const ReasonCase& c : cases) {
        const HighlightEvent event(QDateTime(), c.reason);
        SCOPED_TRACE(c.reason.toStdString());
        EXPECT_EQ(event.reasonSymbolName(), c.symbol);
        EXPECT_EQ(event.reasonTitle(table.manager()), c.title);
        EXPECT_EQ(event.reasonColor().rgba(), c.color.rgba());
    }
}

TEST(HighlightEvent, EachEventGetsItsOwnIdAndStartsWithoutThumbnail) {
    const QDateTime when(QDate(2026, 3, 1), QTime(21, 5, 9), Qt::UTC);
    const HighlightEvent a(when, QStringLiteral("manual"), QStringLiteral("/clips/a.mov"), 30, true, QStringLiteral("nice"));
    const HighlightEvent b(when, QStringLiteral("manual"));
    EXPECT_FALSE(a.id().isNull());
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.savedURL(), QStringLiteral("/clips/a.mov"));
    EXPECT_EQ(a.clipDuration(), 30);
    EXPECT_EQ(b.savedURL(), std::nullopt);
    EXPECT_EQ(b.clipDuration(), 0);
    EXPECT_EQ(b.liveNote(), std::nullopt);
    EXPECT_FALSE(a.thumbnail().has_value());
    EXPECT_EQ(HighlightEvent::formattedTime(when), when.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(HighlightEvent::formattedTime(when).size(), 8);
}

// ---- Thumbnails -------------------------------------------------------------

class HighlightThumbnail : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
};

TEST_F(HighlightThumbnail, DeliversABoundedStillOnTheMainQueue) {
    auto event = std::make_unique<HighlightEvent>(QDateTime(), QStringLiteral("manual"));
    int changes = 0;
    QObject::connect(event.get(), &HighlightEvent::changed, [&] { ++changes; });
    QString askedPath;
    double askedAt = -1;
    QSize askedSize;
    const auto grab = [&](const QString& path, double at, QSize max) -> std::optional<QImage> {
        askedPath = path;
        askedAt = at;
        askedSize = max;
        QImage frame(1920, 1080, QImage::Format_RGB32);  // a grabber that ignored the bound
        frame.fill(Qt::green);
        return frame;
    };
    HighlightEvent::makeThumbnail(QStringLiteral("/clips/a.mov"), event.get(), grab, scheduler);
    EXPECT_EQ(askedPath, QStringLiteral("/clips/a.mov"));
    EXPECT_EQ(askedAt, 0.5);
    EXPECT_EQ(askedSize, QSize(160, 100));
    EXPECT_FALSE(event->thumbnail().has_value());  // not before the main queue runs

    scheduler.runPending();
    ASSERT_TRUE(event->thumbnail().has_value());
    EXPECT_LE(event->thumbnail()->width(), 160);
    EXPECT_LE(event->thumbnail()->height(), 100);
    EXPECT_EQ(event->thumbnail()->width(), 160);  // aspect kept: 16:9 fits by width
    EXPECT_EQ(changes, 1);
}

TEST_F(HighlightThumbnail, FailedGrabOrReleasedEventChangesNothing) {
    auto event = std::make_unique<HighlightEvent>(QDateTime(), QStringLiteral("manual"));
    HighlightEvent::makeThumbnail(QStringLiteral("/missing.mov"), event.get(),
                                  [](const QString&, double, QSize) -> std::optional<QImage> { return std::nullopt; },
                                  scheduler);
    EXPECT_EQ(scheduler.runPending(), 0u);
    EXPECT_FALSE(event->thumbnail().has_value());

    const auto still = [](const QString&, double, QSize) -> std::optional<QImage> {
        return QImage(80, 50, QImage::Format_RGB32);
    };
    HighlightEvent::makeThumbnail(QStringLiteral("/clips/a.mov"), event.get(), still, scheduler);
    event.reset();  // released before the image arrives
    scheduler.runPending();  // must not touch the released event
    SUCCEED();
}

// ---- Keyword groups ---------------------------------------------------------

const QString sampleId = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(UserKeywordEntry, RoundTripsAndKeepsUnknownEventTypes) {
    const UserKeywordEntry entry{QUuid::fromString(sampleId), {QStringLiteral("ELIMINATED"), QStringLiteral("K.O.")},
                                 QStringLiteral("headshot")};  // names no GameEventType
    const QJsonObject json = entry.toJson();
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), sampleId);  // upper-case, no braces
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("eventType"), QStringLiteral("id"), QStringLiteral("keywords")}));
    const auto decoded = UserKeywordEntry::fromJson(json);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().describe().toStdString();
    EXPECT_EQ(decoded->id, entry.id);
    EXPECT_EQ(decoded->keywords, entry.keywords);
    EXPECT_EQ(decoded->eventType, QStringLiteral("headshot"));
}

TEST(UserKeywordEntry, EveryKeyIsRequiredWithItsType) {
    const QJsonObject good{{QStringLiteral("id"), sampleId.toLower()},
                           {QStringLiteral("keywords"), QJsonArray{QStringLiteral("GOAL")}},
                           {QStringLiteral("eventType"), QStringLiteral("goal")},
                           {QStringLiteral("colour"), QStringLiteral("ignored")}};
    ASSERT_TRUE(UserKeywordEntry::fromJson(good).has_value());

    const std::vector<BadFieldCase> cases{
        {"id", std::nullopt, DecodeError::Code::missingKey},
        {"id", QJsonValue(42), DecodeError::Code::wrongType},
        {"id", QJsonValue(QStringLiteral("not-a-uuid")), DecodeError::Code::invalidValue},
        {"id", QJsonValue(QLatin1Char('{') + sampleId + QLatin1Char('}')), DecodeError::Code::invalidValue},
        {"keywords", std::nullopt, DecodeError::Code::missingKey},
        {"keywords", QJsonValue(QStringLiteral("GOAL")), DecodeError::Code::wrongType},
        {"keywords", QJsonValue(QJsonArray{QStringLiteral("GOAL"), 1}), DecodeError::Code::wrongType},
        {"eventType", std::nullopt, DecodeError::Code::missingKey},
        {"eventType", QJsonValue(QJsonValue::Null), DecodeError::Code::wrongType},
    };
    expectDecodeFailures<UserKeywordEntry>(good, cases);
}

// ---- Sensitivity presets ----------------------------------------------------

SensitivityPreset samplePreset(const QString& name) {
    SensitivityPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = name;
    preset.audioEnabled = true;
    preset.audioSensitivity = 0.65;
    preset.visualEnabled = false;
    preset.visualSensitivity = 0.3;
    preset.randomEnabled = true;
    preset.randomMinutes = 12;
    preset.cooldownSeconds = 45;
    return preset;
}

void expectSamePreset(const SensitivityPreset& a, const SensitivityPreset& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.audioEnabled, b.audioEnabled);
    EXPECT_EQ(a.audioSensitivity, b.audioSensitivity);
    EXPECT_EQ(a.visualEnabled, b.visualEnabled);
    EXPECT_EQ(a.visualSensitivity, b.visualSensitivity);
    EXPECT_EQ(a.randomEnabled, b.randomEnabled);
    EXPECT_EQ(a.randomMinutes, b.randomMinutes);
    EXPECT_EQ(a.cooldownSeconds, b.cooldownSeconds);
}

TEST(SensitivityPreset, JsonRoundTripWritesEveryKey) {
    const SensitivityPreset preset = samplePreset(QStringLiteral("Shooter"));
    const QJsonObject json = preset.toJson();
    EXPECT_EQ(json.size(), 9);
    EXPECT_EQ(json.value(QStringLiteral("randomMinutes")), QJsonValue(12));
    const auto decoded = SensitivityPreset::fromJson(json);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().describe().toStdString();
    expectSamePreset(*decoded, preset);
}

TEST(SensitivityPreset, MissingOrMistypedKeysFailTheDecode) {
    const QJsonObject good = samplePreset(QStringLiteral("x")).toJson();
    const std::vector<BadFieldCase> cases{
        {"cooldownSeconds", std::nullopt, DecodeError::Code::missingKey},
        {"name", std::nullopt, DecodeError::Code::missingKey},
        {"audioEnabled", QJsonValue(1), DecodeError::Code::wrongType},
        {"audioSensitivity", QJsonValue(QStringLiteral("0.5")), DecodeError::Code::wrongType},
        {"visualSensitivity", QJsonValue(QJsonValue::Null), DecodeError::Code::wrongType},  // how NaN is written
        {"randomMinutes", QJsonValue(2.5), DecodeError::Code::invalidValue},
        {"cooldownSeconds", QJsonValue(1e12), DecodeError::Code::invalidValue},
        {"randomEnabled", QJsonValue(QStringLiteral("true")), DecodeError::Code::wrongType},
    };
    expectDecodeFailures<SensitivityPreset>(good, cases);
}

TEST(SensitivityPresetStore, SavesAndLoadsTheWholeListInOrder) {
    platform::UserDefaults defaults;
    EXPECT_TRUE(SensitivityPreset::loadAll(defaults).isEmpty());  // no built-in presets

    const QList<SensitivityPreset> presets{samplePreset(QStringLiteral("B")), samplePreset(QStringLiteral("A"))};
    ASSERT_TRUE(SensitivityPreset::saveAll(presets, defaults));
    ASSERT_TRUE(defaults.bytesValue(QStringLiteral("sensitivityPresets")).has_value());
    const QList<SensitivityPreset> loaded = SensitivityPreset::loadAll(defaults);
    ASSERT_EQ(loaded.size(), 2);
    expectSamePreset(loaded[0], presets[0]);
    expectSamePreset(loaded[1], presets[1]);

    ASSERT_TRUE(SensitivityPreset::saveAll({}, defaults));
    EXPECT_TRUE(SensitivityPreset::loadAll(defaults).isEmpty());
}

TEST(SensitivityPresetStore, OneBadElementOrUnreadableDataLoadsAsEmpty) {
    QJsonObject noCooldown = samplePreset(QStringLiteral("bad")).toJson();
    noCooldown.remove(QStringLiteral("cooldownSeconds"));
    const std::vector<platform::DefaultsValue> stored{
        QJsonDocument(QJsonArray{samplePreset(QStringLiteral("ok")).toJson(), noCooldown}).toJson(),
        QByteArrayLiteral("{\"not\": \"an array\"}"),
        QByteArrayLiteral("[1, 2]"),
        QByteArrayLiteral("not json"),
        QStringLiteral("[]"),  // text, not data
    };
    for (const platform::DefaultsValue& value : stored) {
        platform::UserDefaults defaults;
        defaults.set(QStringLiteral("sensitivityPresets"), value);
        EXPECT_TRUE(SensitivityPreset::loadAll(defaults).isEmpty());
    }
}

TEST(SensitivityPresetStore, NonFiniteSensitivityWritesNothingAndKeepsTheOldList) {
    platform::UserDefaults defaults;
    const QList<SensitivityPreset> previous{samplePreset(QStringLiteral("kept"))};
    ASSERT_TRUE(SensitivityPreset::saveAll(previous, defaults));
    const auto before = defaults.bytesValue(QStringLiteral("sensitivityPresets"));

    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        SensitivityPreset broken = samplePreset(QStringLiteral("broken"));
        broken.visualSensitivity = bad;
        EXPECT_FALSE(broken.isEncodable());
        EXPECT_FALSE(SensitivityPreset::saveAll({samplePreset(QStringLiteral("fine")), broken}, defaults));
        EXPECT_EQ(defaults.bytesValue(QStringLiteral("sensitivityPresets")), before);
    }
    ASSERT_EQ(SensitivityPreset::loadAll(defaults).size(), 1);
    EXPECT_EQ(SensitivityPreset::loadAll(defaults).front().name, QStringLiteral("kept"));
}

TEST(DecodeError, DescribeNamesTheKeyAndTheFault) {
    EXPECT_EQ((DecodeError{DecodeError::Code::missingKey, QStringLiteral("id")}).describe(),
              QStringLiteral("missing key \"id\""));
    EXPECT_EQ((DecodeError{DecodeError::Code::wrongType, QStringLiteral("name")}).describe(),
              QStringLiteral("wrong type for key \"name\""));
    EXPECT_EQ((DecodeError{DecodeError::Code::invalidValue, QStringLiteral("id")}).describe(),
              QStringLiteral("invalid value for key \"id\""));
}

}  // namespace
