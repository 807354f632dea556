#include "shell/SingleInstance.h"

#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/QtScheduler.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;

namespace framewell::test {
namespace {

TEST(SingleInstanceTest, FirstCopyStaysAndALaterOneHandsItsURLsOver) {
    TempDir temp;
    platform::QtScheduler scheduler;
    SingleInstance first(temp.path(), scheduler);
    SingleInstance later(temp.path(), scheduler);

    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    ASSERT_EQ(later.claim(), SingleInstance::Role::duplicate);
    EXPECT_EQ(first.claim(), SingleInstance::Role::primary);  // decided once

    const QString socketPath = QDir(temp.path()).filePath(QString::fromLatin1(SingleInstance::socketFileName));
    EXPECT_EQ(QFile::permissions(socketPath) & 0x0077, QFileDevice::Permissions());

    QSignalSpy requests(&first, &SingleInstance::activationRequested);
    std::optional<bool> delivered;
    const QStringList urls{QStringLiteral("ravikcapture://auth/callback?code=c&state=s"), QStringLiteral("x")};
    later.forwardToPrimary(urls, [&](bool ok) { delivered = ok; });

    ASSERT_TRUE(runEventLoopUntil([&] { return requests.size() == 1 && delivered.has_value(); }));
    EXPECT_TRUE(*delivered);
    EXPECT_EQ(requests.front().front().toStringList(), urls);
}

TEST(SingleInstanceTest, LockReturnsWhenTheStayingCopyEnds) {
    TempDir temp;
    platform::QtScheduler scheduler;
    auto first = std::make_unique<SingleInstance>(temp.path(), scheduler);
    ASSERT_EQ(first->claim(), SingleInstance::Role::primary);
    first.reset();
    SingleInstance next(temp.path(), scheduler);
    EXPECT_EQ(next.claim(), SingleInstance::Role::primary);
}

TEST(SingleInstanceTest, ForwardingGivesUpAfterBoundedRetriesWhenNobodyListens) {
    TempDir temp;
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler(clock);
    SingleInstance lonely(temp.path(), scheduler);
    std::optional<bool> delivered;
    lonely.forwardToPrimary({}, [&](bool ok) { delivered = ok; });

    for (int step = 0; step < 200 && !delivered; ++step) {
        QCoreApplication::processEvents();
        scheduler.advance(50ms);
    }
    ASSERT_TRUE(delivered.has_value());
    EXPECT_FALSE(*delivered);
    EXPECT_LE(clock.monotonicNow().time_since_epoch(), std::chrono::nanoseconds(5s));
}

TEST(SingleInstanceTest, RequestsDecodeOnlyInTheirOwnShape) {
    EXPECT_EQ(SingleInstance::decodeRequest(SingleInstance::encodeRequest({QStringLiteral("a"), QStringLiteral("b")})),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(SingleInstance::decodeRequest(R"({"activate":true})"), QStringList());

    const QByteArray rejected[] = {
        "",
        "not json",
        R"(["activate"])",
        R"({"urls":["a"]})",
        R"({"activate":"yes","urls":[]})",
        R"({"activate":true,"urls":"a"})",
        R"({"activate":true,"urls":[1]})",
        QByteArray(R"({"activate":true,"urls":[")") + QByteArray(SingleInstance::maximumRequestBytes, 'a') + "\"]}",
    };
    for (const QByteArray& line : rejected) {
        SCOPED_TRACE(line.left(60).toStdString());
        EXPECT_FALSE(SingleInstance::decodeRequest(line).has_value());
    }

    QStringList many;
    for (int i = 0; i < 100; ++i) {
        many.append(QString::number(i));
    }
    EXPECT_EQ(SingleInstance::decodeRequest(SingleInstance::encodeRequest(many))->size(),
              SingleInstance::maximumForwardedURLs);
}

}  // namespace
}  // namespace framewell::test
