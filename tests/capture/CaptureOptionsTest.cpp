#include "capture/AudioChannelMode.h"
#include "capture/ContainerFormat.h"
#include "capture/CoreAudioOutputDevice.h"
#include "capture/FormatVariant.h"
#include "capture/RVAudioDeviceInfo.h"
#include "capture/RecordingAudioBitrate.h"
#include "capture/RecordingBitrate.h"
#include "capture/RecordingCodec.h"
#include "capture/RecordingMode.h"
#include "capture/RecordingRateControl.h"
#include "capture/ResolutionOption.h"
#include "capture/ScreenshotImageFormat.h"
#include "support/TestL10nTable.h"

#include <QSet>

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

using namespace framewell;

namespace {

// Each text enumeration's stored forms in declared order, and texts close
// to them that must not construct a value (case names, other casing).
template <typename E>
struct RawCases;

template <>
struct RawCases<RecordingMode> {
    static constexpr const auto& table = recordingModeRawValues;
    static inline const std::vector<std::pair<RecordingMode, QString>> expected{
        {RecordingMode::fullRecording, QStringLiteral("fullRecording")},
        {RecordingMode::silentReplay, QStringLiteral("silentReplay")}};
    static inline const QStringList rejected{QStringLiteral("FullRecording"), QStringLiteral("silentreplay"), {}};
};
template <>
struct RawCases<RecordingCodec> {
    static constexpr const auto& table = recordingCodecRawValues;
    static inline const std::vector<std::pair<RecordingCodec, QString>> expected{
        {RecordingCodec::h264, QStringLiteral("H.264")},
        {RecordingCodec::hevc, QStringLiteral("H.265 (HEVC)")},
        {RecordingCodec::prores422LT, QStringLiteral("ProRes 422 LT")}};
    static inline const QStringList rejected{QStringLiteral("hevc"), QStringLiteral("h264"), QStringLiteral("h.264"),
                                             QStringLiteral("prores422LT"), QStringLiteral("H.265")};
};
template <>
struct RawCases<RecordingBitrate> {
    static constexpr const auto& table = recordingBitrateRawValues;
    static inline const std::vector<std::pair<RecordingBitrate, QString>> expected{
        {RecordingBitrate::low, QStringLiteral("low")},
        {RecordingBitrate::medium, QStringLiteral("medium")},
        {RecordingBitrate::high, QStringLiteral("high")}};
    static inline const QStringList rejected{QStringLiteral("High"), QStringLiteral("bitrate.low")};
};
template <>
struct RawCases<RecordingRateControl> {
    static constexpr const auto& table = recordingRateControlRawValues;
    static inline const std::vector<std::pair<RecordingRateControl, QString>> expected{
        {RecordingRateControl::vbr, QStringLiteral("vbr")}, {RecordingRateControl::cbr, QStringLiteral("cbr")}};
    static inline const QStringList rejected{QStringLiteral("VBR"), QStringLiteral("cbr ")};
};
template <>
struct RawCases<ContainerFormat> {
    static constexpr const auto& table = containerFormatRawValues;
    static inline const std::vector<std::pair<ContainerFormat, QString>> expected{
        {ContainerFormat::mov, QStringLiteral("MOV")}, {ContainerFormat::mp4, QStringLiteral("MP4")}};
    static inline const QStringList rejected{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("Mov")};
};
template <>
struct RawCases<ScreenshotImageFormat> {
    static constexpr const auto& table = screenshotImageFormatRawValues;
    static inline const std::vector<std::pair<ScreenshotImageFormat, QString>> expected{
        {ScreenshotImageFormat::png, QStringLiteral("png")}, {ScreenshotImageFormat::jpeg, QStringLiteral("jpeg")}};
    static inline const QStringList rejected{QStringLiteral("PNG"), QStringLiteral("jpg")};
};
template <>
struct RawCases<AudioChannelMode> {
    static constexpr const auto& table = audioChannelModeRawValues;
    static inline const std::vector<std::pair<AudioChannelMode, QString>> expected{
        {AudioChannelMode::stereo, QStringLiteral("stereo")},
        {AudioChannelMode::monoMix, QStringLiteral("mono")},
        {AudioChannelMode::swapLR, QStringLiteral("swap")}};
    static inline const QStringList rejected{QStringLiteral("monoMix"), QStringLiteral("swapLR"),
                                             QStringLiteral("Stereo")};
};

template <typename E>
class CaptureOptionRawValues : public ::testing::Test {};

using TextOptionEnums = ::testing::Types<RecordingMode, RecordingCodec, RecordingBitrate, RecordingRateControl,
                                         ContainerFormat, ScreenshotImageFormat, AudioChannelMode>;
TYPED_TEST_SUITE(CaptureOptionRawValues, TextOptionEnums);

TYPED_TEST(CaptureOptionRawValues, TableListsEveryCaseInDeclaredOrderAndRoundTrips) {
    const auto& expected = RawCases<TypeParam>::expected;
    std::vector<std::pair<TypeParam, QString>> listed;
    for (const auto& [value, text] : RawCases<TypeParam>::table) {
        listed.emplace_back(value, rawValue(value));
        EXPECT_EQ(fromRawValue<TypeParam>(rawValue(value)), value);
    }
    EXPECT_EQ(listed, expected);
}

TYPED_TEST(CaptureOptionRawValues, OnlyTheExactRawValueConstructs) {
    for (const QString& text : RawCases<TypeParam>::rejected) {
        EXPECT_EQ(fromRawValue<TypeParam>(text), std::nullopt) << text.toStdString();
    }
}

}  // namespace

namespace {

TEST(RecordingAudioBitrate, RawValuesAreBitsPerSecondAndMatchExactly) {
    const std::vector<std::pair<RecordingAudioBitrate, int>> expected{{RecordingAudioBitrate::kbps128, 128000},
                                                                      {RecordingAudioBitrate::kbps192, 192000},
                                                                      {RecordingAudioBitrate::kbps320, 320000}};
    std::vector<std::pair<RecordingAudioBitrate, int>> listed;
    for (const auto& [value, raw] : recordingAudioBitrateRawValues) {
        listed.emplace_back(value, rawValue(value));
        EXPECT_EQ(fromRawValue<RecordingAudioBitrate>(raw), value);
    }
    EXPECT_EQ(listed, expected);
    for (long long other : {128LL, 0LL, -128000LL, 128001LL, 320LL}) {
        EXPECT_EQ(fromRawValue<RecordingAudioBitrate>(other), std::nullopt) << other;
    }
}

TEST(CaptureOptionLabels, ModeAndBitrateTextsUseTheirKeysAndMissingKeysShowAsThemselves) {
    const test::TestL10nTable table({{QStringLiteral("mode.full_recording"), QStringLiteral("Full recording")},
                                     {QStringLiteral("mode.silent_replay_desc"), QStringLiteral("Keeps a replay")},
                                     {QStringLiteral("bitrate.high"), QStringLiteral("High quality")}});
    const L10nManager& l10n = table.manager();

    EXPECT_EQ(displayName(RecordingMode::fullRecording, l10n), QStringLiteral("Full recording"));
    EXPECT_EQ(shortName(RecordingMode::fullRecording, l10n), QStringLiteral("mode.full_recording_short"));
    EXPECT_EQ(descriptionText(RecordingMode::fullRecording, l10n), QStringLiteral("mode.full_recording_desc"));
    EXPECT_EQ(displayName(RecordingMode::silentReplay, l10n), QStringLiteral("mode.silent_replay"));
    EXPECT_EQ(shortName(RecordingMode::silentReplay, l10n), QStringLiteral("mode.silent_replay_short"));
    EXPECT_EQ(descriptionText(RecordingMode::silentReplay, l10n), QStringLiteral("Keeps a replay"));

    EXPECT_EQ(displayName(RecordingBitrate::high, l10n), QStringLiteral("High quality"));
    EXPECT_EQ(displayName(RecordingBitrate::low, l10n), QStringLiteral("bitrate.low"));
    EXPECT_EQ(displayName(RecordingBitrate::medium, l10n), QStringLiteral("bitrate.medium"));
}

TEST(FormatVariant, FourCCDescriptionMatchesCodesExactlyAndUpperCasesTheRest) {
    const QString dash = QString(QChar(0x2014));
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("svuy"), QStringLiteral("SVUY ") + dash + QStringLiteral(" legacy alias for YUVS")},
        {QStringLiteral("yuvs"), QStringLiteral("YUVS ") + dash + QStringLiteral(" YUV 4:2:2")},
        {QStringLiteral("v024"), QStringLiteral("V024 ") + dash + QStringLiteral(" legacy alias for 420v")},
        {QStringLiteral("2vuy"), QStringLiteral("2VUY ") + dash + QStringLiteral(" YUV 4:2:2")},
        {QStringLiteral("yuy2"), QStringLiteral("YUY2 ") + dash + QStringLiteral(" YUV 4:2:2")},
        {QStringLiteral("YUY2"), QStringLiteral("YUY2 ") + dash + QStringLiteral(" YUV 4:2:2")},
        {QStringLiteral("Yuy2"), QStringLiteral("YUY2")},
        {QStringLiteral("dmb1"), QStringLiteral("MJPEG")},
        {QStringLiteral("jpeg"), QStringLiteral("MJPEG")},
        {QStringLiteral("MJPG"), QStringLiteral("MJPEG")},
        {QStringLiteral("mjpg"), QStringLiteral("MJPG")},
        {QStringLiteral("420v"), QStringLiteral("YUV 4:2:0")},
        {QStringLiteral("420f"), QStringLiteral("YUV 4:2:0")},
        {QStringLiteral("BGRA"), QStringLiteral("BGRA 32-bit")},
        {QStringLiteral("bgra"), QStringLiteral("BGRA")},
        {QStringLiteral("x422"), QStringLiteral("X422")},
        {QString(), QString()},
    };
    for (const auto& [code, description] : cases) {
        EXPECT_EQ(FormatVariant::fourCCDescription(code), description) << code.toStdString();
    }
}

TEST(FormatVariant, DisplayNameAppendsTheLookedUpMaximumRate) {
    const test::TestL10nTable table({{QStringLiteral("format.max_fps"), QStringLiteral("max %d fps")}});
    const FormatVariant variant{2, QStringLiteral("420f"), 60};
    EXPECT_EQ(variant.displayName(table.manager()), QStringLiteral("YUV 4:2:0 (max 60 fps)"));

    const test::TestL10nTable empty({});
    EXPECT_EQ(FormatVariant({0, QStringLiteral("x422"), 30}).displayName(empty.manager()),
              QStringLiteral("X422 (format.max_fps)"));
}

TEST(FormatVariant, IdentityJoinsIndexAndCodeAndEqualityTakesEveryField) {
    const FormatVariant variant{3, QStringLiteral("420v"), 60};
    EXPECT_EQ(variant.id(), QStringLiteral("3_420v"));
    EXPECT_EQ(formatVariantID(3, QStringLiteral("420v")), QStringLiteral("3_420v"));
    EXPECT_EQ(formatVariantID(-1, QStringLiteral("yuvs")), QStringLiteral("-1_yuvs"));

    EXPECT_EQ(variant, (FormatVariant{3, QStringLiteral("420v"), 60}));
    EXPECT_EQ(qHash(variant), qHash(FormatVariant{3, QStringLiteral("420v"), 60}));
    EXPECT_NE(variant, (FormatVariant{3, QStringLiteral("420v"), 30}));  // same id, other rate
    EXPECT_NE(variant, (FormatVariant{3, QStringLiteral("420f"), 60}));
    EXPECT_NE(variant, (FormatVariant{4, QStringLiteral("420v"), 60}));
}

TEST(ResolutionOption, IdentityIsTheResolutionKeyAndEqualityTakesEveryField) {
    EXPECT_EQ(formatResolutionKey(1920, 1080, 4), QStringLiteral("1920x1080_4"));
    EXPECT_EQ(formatResolutionKey(0, -1, 0), QStringLiteral("0x-1_0"));
    const ResolutionOption option{3840, 2160, 7};
    EXPECT_EQ(option.id(), QStringLiteral("3840x2160_7"));
    const QSet<ResolutionOption> set{option, ResolutionOption{3840, 2160, 7}, ResolutionOption{3840, 2160, 8},
                                     ResolutionOption{2160, 3840, 7}};
    EXPECT_EQ(set.size(), 3);
}

TEST(AudioDeviceRecords, CaptureDevicesAreEqualByIdOutputDevicesByEveryField) {
    const RVAudioDeviceInfo a{QStringLiteral("usb-1"), QStringLiteral("Card"), nullptr};
    const RVAudioDeviceInfo renamed{QStringLiteral("usb-1"), QStringLiteral("Card (2)"),
                                    std::make_shared<const CaptureDeviceInfo>()};
    const RVAudioDeviceInfo other{QStringLiteral("usb-2"), QStringLiteral("Card"), nullptr};
    EXPECT_EQ(a, renamed);
    EXPECT_EQ(qHash(a), qHash(renamed));
    EXPECT_EQ(std::hash<RVAudioDeviceInfo>{}(a), std::hash<RVAudioDeviceInfo>{}(renamed));
    EXPECT_NE(a, other);
    EXPECT_EQ((std::unordered_set<RVAudioDeviceInfo>{a, renamed, other}.size()), 2u);

    const CoreAudioOutputDevice speakers{41, QStringLiteral("alsa:0"), QStringLiteral("Speakers")};
    EXPECT_EQ(speakers, (CoreAudioOutputDevice{41, QStringLiteral("alsa:0"), QStringLiteral("Speakers")}));
    EXPECT_NE(speakers, (CoreAudioOutputDevice{41, QStringLiteral("alsa:0"), QStringLiteral("Headphones")}));
    EXPECT_NE(speakers, (CoreAudioOutputDevice{42, QStringLiteral("alsa:0"), QStringLiteral("Speakers")}));
    EXPECT_NE(speakers, (CoreAudioOutputDevice{41, QStringLiteral("alsa:1"), QStringLiteral("Speakers")}));
    EXPECT_EQ((QSet<CoreAudioOutputDevice>{speakers, speakers}.size()), 1);
}

}  // namespace
