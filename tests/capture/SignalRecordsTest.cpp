#include "capture/DiagnosticMessage.h"
#include "capture/EDIDInfo.h"
#include "capture/FirmwareInfo.h"
#include "capture/SignalEvent.h"
#include "capture/SignalEventType.h"

#include <QSet>

#include <gtest/gtest.h>

#include <vector>

using namespace framewell;

namespace {

TEST(SignalEventType, EqualOnlyForTheSameCaseWithEqualValues) {
    using T = SignalEventType;
    const std::vector<T> distinct{
        T::fpsChanged(30, 60),
        T::fpsChanged(60, 30),
        T::resolutionChanged(QStringLiteral("1080p"), QStringLiteral("4K")),
        T::resolutionChanged(QStringLiteral("4K"), QStringLiteral("1080p")),
        // Same texts as the resolution change, another case.
        T::colorSpaceChanged(QStringLiteral("1080p"), QStringLiteral("4K")),
        T::colorDepthChanged(QStringLiteral("1080p"), QStringLiteral("4K")),
        T::signalConnected(),
        T::signalLost(),
    };
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = 0; j < distinct.size(); ++j) {
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " vs " << j;
        }
    }
    EXPECT_EQ(T::fpsChanged(30, 60), T::fpsChanged(30, 60));
    EXPECT_EQ(T::signalLost(), T::signalLost());

    const T change = T::fpsChanged(24, 50);
    ASSERT_NE(change.as<T::FpsChanged>(), nullptr);
    EXPECT_EQ(change.as<T::FpsChanged>()->from, 24);
    EXPECT_EQ(change.as<T::FpsChanged>()->to, 50);
    EXPECT_EQ(change.as<T::SignalLost>(), nullptr);
}

TEST(SignalEvent, EachEventGetsItsOwnId) {
    const SignalEvent a{.timestamp = QDateTime::currentDateTimeUtc(), .eventType = SignalEventType::signalLost()};
    const SignalEvent b{.timestamp = a.timestamp, .eventType = SignalEventType::signalLost()};
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
}

TEST(DiagnosticMessage, IdentityIsTheIconAndTextPairAndIgnoresColour) {
    const DiagnosticMessage warning{QStringLiteral("exclamationmark.triangle"), QStringLiteral("No signal"), Qt::red};
    EXPECT_EQ(warning.id(), QStringLiteral("exclamationmark.triangle_No signal"));

    const DiagnosticMessage retinted{warning.icon, warning.text, Qt::yellow};
    EXPECT_EQ(warning, retinted);
    EXPECT_EQ(qHash(warning), qHash(retinted));

    // Same joined id, different lines: identity is the pair, not the join.
    const DiagnosticMessage left{QStringLiteral("a_b"), QStringLiteral("c"), Qt::green};
    const DiagnosticMessage right{QStringLiteral("a"), QStringLiteral("b_c"), Qt::blue};
    EXPECT_EQ(left.id(), right.id());
    EXPECT_NE(left, right);

    EXPECT_NE(warning, (DiagnosticMessage{warning.icon, QStringLiteral("Signal back"), Qt::red}));
    EXPECT_EQ((QSet<DiagnosticMessage>{warning, retinted, left, right}.size()), 3);
}

TEST(FirmwareInfo, AbsentFactsByDefaultAndPositionalFieldsKeepTheirOrder) {
    const FirmwareInfo none;
    EXPECT_FALSE(none.isValid);
    EXPECT_EQ(none.codeLength, 0);
    EXPECT_EQ(none.buildDate, std::nullopt);
    EXPECT_EQ(none.sha256, std::nullopt);
    EXPECT_EQ(none.rawDumpURL, std::nullopt);

    // Callers build it positionally from the digest facts first.
    const FirmwareInfo read{QStringLiteral("2024-05-01"), QStringLiteral("9f86d081"), QStringLiteral("/tmp/d.bin"), true,
                            65536};
    EXPECT_EQ(read.buildDate, QStringLiteral("2024-05-01"));
    EXPECT_EQ(read.sha256, QStringLiteral("9f86d081"));
    EXPECT_EQ(read.rawDumpURL, QStringLiteral("/tmp/d.bin"));
    EXPECT_TRUE(read.isValid);
    EXPECT_EQ(read.codeLength, 65536);
}

TEST(EDIDInfo, OptionalNamesStartAbsent) {
    EDIDInfo info;
    info.supportedResolutions = {QStringLiteral("3840x2160"), QStringLiteral("1920x1080")};
    EXPECT_EQ(info.monitorName, std::nullopt);
    EXPECT_EQ(info.manufacturerID, std::nullopt);
    EXPECT_EQ(info.supportedResolutions.front(), QStringLiteral("3840x2160"));
}

}  // namespace
