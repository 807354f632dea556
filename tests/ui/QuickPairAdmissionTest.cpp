// A capture window's admission of link senders' quick-pair requests.
#include "ui/main-window/QuickPairAdmission.h"

#include <QCryptographicHash>
#include <QStringList>

#include <gtest/gtest.h>

namespace framewell::test {
namespace {

const QString host = QStringLiteral("192.168.1.20");

struct World {
    bool engine = true;
    bool studio = true;
    bool lease = true;
    std::optional<QString> confirmedLink;
    bool pairingMatches = false;
    bool workspaceFree = true;
    bool recording = false;
    bool directorTakes = false;
    bool takeOver = false;
    bool receivedFrame = false;
    PhoneLinkState state = PhoneLinkState::idle;
    std::optional<QString> activeLink;
    bool transport = false;
    bool connects = true;
};

class QuickPairAdmissionTest : public ::testing::Test {
protected:
    QuickPairAdmission make(const World& w) {
        return QuickPairAdmission(QuickPairAdmission::Ports{
            .hasEngine = [w] { return w.engine; },
            .hasStudio = [w] { return w.studio; },
            .holdsCaptureLease = [w] { return w.lease; },
            .confirmedLinkDeviceID = [w] { return w.confirmedLink; },
            .matchesConfirmedPairing = [w](const QString&, const QString&) { return w.pairingMatches; },
            .canChangeWorkspace =
                [this, w](bool force) {
                    calls << QStringLiteral("workspace force=%1").arg(force);
                    return w.workspaceFree || force;
                },
            .isRecording = [w] { return w.recording; },
            .bindStudioLinkEndpoint =
                [this, w](const QString& address, int port, const QString& deviceID, const QString& digest) {
                    calls << QStringLiteral("bind %1:%2 %3 %4").arg(address).arg(port).arg(deviceID, digest);
                    return w.directorTakes;
                },
            .takeOverLiveSession = [w](const QString&, const QString&) { return w.takeOver; },
            .hasReceivedFrame = [w] { return w.receivedFrame; },
            .phoneState = [w] { return w.state; },
            .activeLinkDeviceID = [w] { return w.activeLink; },
            .hasActiveTransport = [w] { return w.transport; },
            .connectLink =
                [this, w](const PhoneLinkConnect& request) {
                    connected = request;
                    return w.connects;
                },
        });
    }

    QStringList calls;
    std::optional<PhoneLinkConnect> connected;
};

TEST_F(QuickPairAdmissionTest, TheTokenDigestIsTheLowerCaseHexSha256) {
    EXPECT_EQ(QuickPairAdmission::tokenDigest(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(QuickPairAdmissionTest, RequestsAreAdmittedOrRefusedInOrder) {
    const QuickPairRequest request{QStringLiteral("phone-1"), QStringLiteral("secret"), QStringLiteral("1234"),
                                   QStringLiteral("android"), 5600};
    const QString digest = QuickPairAdmission::tokenDigest(request.token);
    const QString bind = QStringLiteral("bind ") + host + QStringLiteral(":5600 phone-1 ") + digest;
    const auto with = [](auto change) {
        World w;
        change(w);
        return w;
    };
    struct Case {
        const char* name;
        World world;
        bool fromPrimary;
        bool admitted;
        bool bound;  // the studio was asked to bind the sender
    };
    const std::vector<Case> cases = {
        {"idle phone source connects", World{}, false, true, true},
        {"no engine", with([](World& w) { w.engine = false; }), false, false, false},
        {"no studio", with([](World& w) { w.studio = false; }), false, false, false},
        {"no lease: refused before any bind", with([](World& w) { w.lease = false; }), false, false, false},
        {"workspace locked: refused before any bind", with([](World& w) { w.workspaceFree = false; }), false, false,
         false},
        {"recording: refused before any bind", with([](World& w) { w.recording = true; }), false, false, false},
        {"a pending director source takes it", with([](World& w) { w.directorTakes = true; }), false, false, true},
        {"a live session takes it over", with([](World& w) { w.takeOver = true; w.state = PhoneLinkState::other; }),
         false, true, true},
        {"a picture already arrived from another sender", with([](World& w) { w.receivedFrame = true; }), false,
         false, true},
        {"the confirmed primary sender is not refused for the picture",
         with([](World& w) {
             w.receivedFrame = true;
             w.confirmedLink = QStringLiteral("phone-1");
             w.pairingMatches = true;
         }),
         true, true, true},
        {"connected to another device", with([](World& w) {
             w.state = PhoneLinkState::connected;
             w.activeLink = QStringLiteral("phone-2");
         }),
         false, false, true},
        {"connected to this device", with([](World& w) {
             w.state = PhoneLinkState::connected;
             w.activeLink = QStringLiteral("phone-1");
         }),
         false, true, true},
        {"preparing with a transport", with([](World& w) {
             w.state = PhoneLinkState::preparing;
             w.transport = true;
         }),
         false, false, true},
        {"preparing without one", with([](World& w) { w.state = PhoneLinkState::preparing; }), false, true, true},
        {"after an error", with([](World& w) { w.state = PhoneLinkState::error; }), false, true, true},
        {"the phone source refuses", with([](World& w) { w.connects = false; }), false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        connected.reset();
        EXPECT_EQ(make(c.world).onConnect(host, request, c.fromPrimary), c.admitted);
        EXPECT_EQ(calls.contains(bind), c.bound) << calls.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(calls.filter(QStringLiteral("bind ")).size() <= 1);
    }
}

TEST_F(QuickPairAdmissionTest, OnlyTheConfirmedPrimarySenderIsForcedAndSkipsTheConfirmation) {
    const QuickPairRequest request{QStringLiteral("phone-1"), QStringLiteral("secret"), QStringLiteral("1234"),
                                   QStringLiteral("ios"), 5600};
    World primary;
    primary.confirmedLink = QStringLiteral("phone-1");
    primary.pairingMatches = true;
    primary.workspaceFree = false;  // only a forced change passes
    EXPECT_TRUE(make(primary).onConnect(host, request, true));
    ASSERT_TRUE(connected.has_value());
    EXPECT_FALSE(connected->needsConfirmation);
    EXPECT_TRUE(connected->fixedEndpoint);
    EXPECT_EQ(connected->tokenDigest, QuickPairAdmission::tokenDigest(QStringLiteral("secret")));
    EXPECT_EQ(connected->pairingCode, QStringLiteral("1234"));
    EXPECT_EQ(connected->platform, QStringLiteral("ios"));

    // The receiver's flag alone, or a pairing that does not match, is no primary sender.
    EXPECT_FALSE(make(primary).onConnect(host, request, false));
    World stranger = primary;
    stranger.pairingMatches = false;
    EXPECT_FALSE(make(stranger).onConnect(host, request, true));
    EXPECT_FALSE(make(stranger).isConfirmedPrimarySender(QStringLiteral("phone-1"), QStringLiteral("x")));
    World gone = primary;
    gone.engine = false;
    EXPECT_FALSE(make(gone).isConfirmedPrimarySender(QStringLiteral("phone-1"), QStringLiteral("x")));
}

}  // namespace
}  // namespace framewell::test
