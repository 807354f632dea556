#include "platform/InstanceLock.h"

#include "support/TempDir.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

namespace framewell::platform {
namespace {

TEST(InstanceLockTest, OnlyOneHolderAtATimeAndTheLockReturnsWhenReleased) {
    test::TempDir temp;
    const QString path = temp.file(QStringLiteral("instance.lock"));

    auto first = InstanceLock::tryAcquire(path);
    ASSERT_TRUE(first.has_value());
    ASSERT_NE(first->get(), nullptr);
    // A second open of the same file, even in this process, is refused.
    auto second = InstanceLock::tryAcquire(path);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->get(), nullptr);

    const QFile::Permissions groupAndOthers(0x0077);
    EXPECT_EQ(QFile::permissions(path) & groupAndOthers, QFile::Permissions());
    EXPECT_TRUE(QFile::permissions(path).testFlags(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(InstanceLock::holderProcessID(path), QCoreApplication::applicationPid());

    first->reset();
    auto third = InstanceLock::tryAcquire(path);
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(third->get(), nullptr);
}

TEST(InstanceLockTest, RefusesASymlinkAndAMissingFolder) {
    test::TempDir temp;
    const QString target = temp.file(QStringLiteral("elsewhere"));
    QFile(target).open(QIODevice::WriteOnly);
    const QString link = temp.file(QStringLiteral("instance.lock"));
    ASSERT_TRUE(QFile::link(target, link));

    for (const QString& path : {link, temp.file(QStringLiteral("missing/instance.lock"))}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(InstanceLock::tryAcquire(path).has_value());
    }
    EXPECT_FALSE(InstanceLock::holderProcessID(temp.file(QStringLiteral("missing"))).has_value());
}

TEST(InstanceLockTest, PeerOfALocalConnectionIsTheSameUser) {
    test::TempDir temp;
    QLocalServer server;
    ASSERT_TRUE(server.listen(temp.file(QStringLiteral("peer.sock"))));
    QLocalSocket client;
    client.connectToServer(server.fullServerName());
    ASSERT_TRUE(test::runEventLoopUntil([&] { return server.hasPendingConnections(); }));
    QLocalSocket* accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);

    EXPECT_TRUE(InstanceLock::socketPeerIsCurrentUser(accepted->socketDescriptor()));
    EXPECT_FALSE(InstanceLock::socketPeerIsCurrentUser(-1));
}

}  // namespace
}  // namespace framewell::platform
