#include "shell/AppLifecycleTestFixture.h"

#include "EnglishTexts.h"
#include "firmware/HubFirmwareModel.h"
#include "support/FileFixtures.h"

#include <QMainWindow>

#include <functional>

using namespace std::chrono_literals;

namespace framewell::test {
namespace {

using Reply = AppLifecycleDelegate::TerminateReply;

class QuitGuardTest : public AppLifecycleFixture {
protected:
    QuitGuardTest() { l10n.setPreferredLanguage(QStringLiteral("en")); }
};

using TextOf = QString (*)(const char* key);

QString keyItself(const char* key) { return QString::fromLatin1(key); }

// The alert before a recording is stopped, showing `text` of each key (by
// default the application's English).
void expectRecordingQuitAlert(const AlertPresenter::Alert& alert, TextOf text = englishText) {
    EXPECT_EQ(alert.messageText, text("menu.recording_alert_title"));
    EXPECT_EQ(alert.informativeText, text("menu.recording_alert_message"));
    EXPECT_EQ(alert.buttons, QStringList({text("menu.stop_and_quit"), text("common.cancel")}));
}

// The alert that refuses a quit while hub firmware is being written.
void expectFirmwareWriteAlert(const AlertPresenter::Alert& alert, TextOf text = englishText) {
    EXPECT_EQ(alert.messageText, text("hub_firmware.keep_connected"));
    EXPECT_EQ(alert.informativeText, text("hub_firmware.close_blocked"));
    EXPECT_EQ(alert.buttons, QStringList{text("hub_firmware.continue_waiting")});
}

TEST_F(QuitGuardTest, IdleQuitAnswersLaterAndTerminatesAfterOutputsAndDrainWithoutAsking) {
    runCapture();
    setActiveCaptureStore(&store);

    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_TRUE(isApplicationTerminating());
    EXPECT_TRUE(store.isTerminationPending());
    EXPECT_TRUE(replies.empty());

    advance(0s);
    EXPECT_EQ(studio.stopCalls, 1);
    EXPECT_FALSE(store.isRunning());
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(terminateCalls, 1);
    EXPECT_TRUE(alerts.asked.empty());
}

// Recording of the capture engine, of the studio, or of both; the first
// button stops what records and then quits; any other answer cancels.
struct RecordingCase {
    const char* name;
    bool captureRecords;
    bool studioRecords;
    int answer;
    Reply reply;
    bool terminates;
};

class QuitGuardRecordingTest : public QuitGuardTest, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(QuitGuardRecordingTest, AsksBeforeStoppingARecording) {
    const RecordingCase& c = GetParam();
    if (c.captureRecords) {
        runCapture();
        engine.startRecordingOrFail(store, card);
    }
    studio.setStandInState(false, false, false, c.studioRecords);
    setActiveCaptureStore(&store);
    alerts.answer = c.answer;

    EXPECT_EQ(delegate->applicationShouldTerminate(), c.reply);
    ASSERT_EQ(alerts.asked.size(), 1u);
    expectRecordingQuitAlert(alerts.asked.front());
    advance(0s);

    EXPECT_EQ(terminateCalls, c.terminates ? 1 : 0);
    EXPECT_EQ(store.isRecording(), c.captureRecords && !c.terminates);
    EXPECT_EQ(studio.stopCalls, c.terminates ? 1 : 0);
    EXPECT_EQ(isApplicationTerminating(), c.terminates);
    EXPECT_EQ(delegate->isTerminationPending(), c.terminates);  // a quit that ends stays pending
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitGuardRecordingTest,
                         ::testing::Values(RecordingCase{"captureCancel", true, false, 1, Reply::cancel, false},
                                           RecordingCase{"captureDismissed", true, false, -1, Reply::cancel, false},
                                           RecordingCase{"captureStop", true, false, 0, Reply::later, true},
                                           RecordingCase{"studioOnlyStop", false, true, 0, Reply::later, true},
                                           RecordingCase{"bothStop", true, true, 0, Reply::later, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(QuitGuardTest, RecordingStopsBeforeTheStudioOutputsAreAsked) {
    runCapture();
    engine.startRecordingOrFail(store, card);
    engine.holdRecordingFinish(store);
    setActiveCaptureStore(&store);
    alerts.answer = 0;

    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    advance(10s);
    EXPECT_EQ(studio.stopCalls, 0);  // still waiting for the recording
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_EQ(alerts.asked.size(), 1u);  // no second alert, no second sequence

    engine.releaseRecordingFinish(store);
    advance(0s);
    EXPECT_EQ(studio.stopCalls, 1);
    EXPECT_EQ(terminateCalls, 1);
    EXPECT_EQ(replies, std::vector<bool>{true});
}

TEST_F(QuitGuardTest, StudioOutputsStillBusyAfterEightSecondsCancelTheQuit) {
    studio.stopDuration = 20s;
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    advance(7900ms);
    EXPECT_TRUE(replies.empty());
    advance(200ms);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_FALSE(isApplicationTerminating());
    EXPECT_FALSE(store.isTerminationPending());
    EXPECT_TRUE(logText().contains(QStringLiteral("Studio recording is still finalizing; application quit canceled")));

    advance(20s);  // the late answer changes nothing
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_EQ(terminateCalls, 0);
}

TEST_F(QuitGuardTest, StudioAnsweringNotStoppedCancelsTheQuit) {
    studio.stopAnswer = false;
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    advance(0s);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_FALSE(delegate->isTerminationPending());
}

TEST_F(QuitGuardTest, CaptureGraphNotDrainedInTimeCancelsAndALateDrainDoesNothing) {
    runCapture();
    holdEngineStop();
    setActiveCaptureStore(&store);
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    advance(7s);
    EXPECT_TRUE(replies.empty());
    advance(1s);

    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_FALSE(store.lastError().isEmpty());
    EXPECT_FALSE(store.isTerminationPending());
    EXPECT_FALSE(isApplicationTerminating());
    EXPECT_TRUE(logText().contains(QStringLiteral("Capture graph did not drain; application quit canceled")));

    releaseEngineStop();
    advance(10s);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_EQ(terminateCalls, 0);

    // The application stays usable: the next quit runs a fresh sequence.
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    advance(0s);
    EXPECT_EQ(terminateCalls, 1);
}

TEST_F(QuitGuardTest, UserDataCloseIsAwaitedAtMostTwoSecondsAndTheQuitGoesOnEitherWay) {
    for (const auto duration : {std::chrono::nanoseconds(1s), std::chrono::nanoseconds(5s)}) {
        SCOPED_TRACE(duration.count());
        rebuild();
        replies.clear();
        terminateCalls = 0;
        userData.finishDuration = duration;
        userData.intents.clear();
        UserDataUIState signedIn;
        signedIn.accountScoped = true;
        signedIn.context = UserDataReplicaContext{QStringLiteral("a"), QStringLiteral("global")};
        userData.setStandInState(signedIn, 7);
        setActiveUserDataCoordinator(&userData);

        EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
        advance(1900ms);
        EXPECT_EQ(terminateCalls, duration < 1900ms ? 1 : 0);
        advance(200ms);
        EXPECT_EQ(terminateCalls, 1);
        ASSERT_EQ(userData.intents.size(), 1u);
        EXPECT_EQ(userData.intents.front().revision, 7);
        advance(5s);
        EXPECT_EQ(terminateCalls, 1);  // the late answer does nothing
    }
    EXPECT_EQ(logText().count(QStringLiteral("User data activity close did not finish local persistence")), 1);
}

TEST_F(QuitGuardTest, UserDataOfASignedOutStateIsNotAwaited) {
    userData.setStandInState(UserDataUIState(), 1);
    setActiveUserDataCoordinator(&userData);
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    advance(0s);
    EXPECT_TRUE(userData.intents.empty());
    EXPECT_EQ(terminateCalls, 1);
}

TEST_F(QuitGuardTest, HubFirmwareWriteRefusesTheQuitAtTheStartAndAtTheEnd) {
    firmwareWriting = true;
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::cancel);
    EXPECT_FALSE(isApplicationTerminating());

    firmwareWriting = false;
    studio.stopDuration = 1s;
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    firmwareWriting = true;  // a write started while the outputs stopped
    advance(2s);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_EQ(terminateCalls, 0);
    EXPECT_FALSE(isApplicationTerminating());
}

TEST_F(QuitGuardTest, WithoutAFirmwareWindowTheEnginesWriteFlagRefusesTheQuitWithAnAlert) {
    auto env = environment();
    env.hooks.blockIfFirmwareWriting = {};
    AppLifecycleDelegate local(env);
    ASSERT_TRUE(HubFirmwareModel::beginWrite());
    EXPECT_EQ(local.applicationShouldTerminate(), Reply::cancel);
    HubFirmwareModel::endWrite();
    ASSERT_EQ(alerts.asked.size(), 1u);
    expectFirmwareWriteAlert(alerts.asked.front());
    EXPECT_EQ(local.applicationShouldTerminate(), Reply::later);
    advance(0s);
    EXPECT_EQ(terminateCalls, 1);
}

TEST_F(QuitGuardTest, ClosingTheLastMainWindowWhileRecordingAsksAndQuitsOnlyWhenConfirmed) {
    EXPECT_TRUE(AppLifecycleDelegate::applicationShouldTerminateAfterLastWindowClosed());
    runCapture();
    engine.startRecordingOrFail(store, card);
    setActiveCaptureStore(&store);
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("main"));
    window->show();
    ASSERT_EQ(delegate->resolveMainWindow(), window);

    // Cancelled: the window, the recording and the application stay.
    alerts.answer = 1;
    EXPECT_FALSE(window->close());
    advance(0s);
    ASSERT_EQ(alerts.asked.size(), 1u);
    expectRecordingQuitAlert(alerts.asked.front());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(store.isRecording());
    EXPECT_EQ(terminateCalls, 0);

    // Confirmed: the recording stops and the application ends.
    alerts.answer = 0;
    EXPECT_FALSE(window->close());
    advance(0s);
    EXPECT_EQ(alerts.asked.size(), 2u);
    EXPECT_FALSE(store.isRecording());
    EXPECT_EQ(terminateCalls, 1);
}

TEST_F(QuitGuardTest, AMissingTextShowsItsKeyNeverNothing) {
    // A language table without the alerts' texts.
    const TempDir tables;
    writeFile(tables.file(QStringLiteral("en.json")), "{}");
    platform::UserDefaults preferences;
    preferences.set(QString::fromLatin1(L10nManager::preferredLanguageKey), QStringLiteral("en"));
    L10nManager bare(preferences, tables.path());

    expectRecordingQuitAlert(recordingQuitAlert(bare), keyItself);

    AppLifecycleDelegate local(AppLifecycleDelegate::Environment{scheduler,
                                                                 log,
                                                                 defaults,
                                                                 bare,
                                                                 notifications,
                                                                 alerts,
                                                                 studio,
                                                                 [this]() -> PreviewSessionStore& { return store; },
                                                                 bundleIdentifier,
                                                                 runningUnderTestHost,
                                                                 {}});
    ASSERT_TRUE(HubFirmwareModel::beginWrite());
    EXPECT_EQ(local.applicationShouldTerminate(), Reply::cancel);
    HubFirmwareModel::endWrite();
    ASSERT_EQ(alerts.asked.size(), 1u);
    expectFirmwareWriteAlert(alerts.asked.front(), keyItself);
}

TEST_F(QuitGuardTest, WillTerminateClosesTheLongLivedServices) {
    std::vector<QString> calls;
    auto env = environment();
    env.hooks.closeUserDataPresentation = [&] { calls.push_back(QStringLiteral("userData")); };
    env.hooks.endForegroundSession = [&] { calls.push_back(QStringLiteral("telemetry")); };
    env.hooks.resetRemoteControl = [&] { calls.push_back(QStringLiteral("remote")); };
    env.hooks.stopStorageAccess = [&] { calls.push_back(QStringLiteral("storage")); };
    AppLifecycleDelegate local(env);
    local.applicationWillTerminate();
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("userData"), QStringLiteral("telemetry"),
                                           QStringLiteral("remote"), QStringLiteral("storage")}));
}

}  // namespace
}  // namespace framewell::test
