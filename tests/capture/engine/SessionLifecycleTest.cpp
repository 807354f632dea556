#include "EngineTestFixture.h"
#include "ReplayControlTestAccess.h"

#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/SyntheticCaptureDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;

const QString stagePrefix = QStringLiteral("Capture lifecycle stage=");

// What a caller's completion saw: how often it ran and with what.
struct BoolCompletion {
    int calls = 0;
    std::optional<bool> value;
    std::function<void(bool)> callback() {
        return [this](bool result) {
            ++calls;
            value = result;
        };
    }
};

struct PlainCompletion {
    int calls = 0;
    std::function<void()> callback() {
        return [this] { ++calls; };
    }
};

class SessionLifecycleTest : public EngineTestFixture {
protected:
    void SetUp() override {
        // Media time 0 means "none" to the engine; a real clock is never there.
        clock.advance(100s);
        makeStore();
        card = addCard(QStringLiteral("0x1420000345f2130"),
                       {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {60.0})});
    }

    void TearDown() override {
        // Nothing may still wait on a held device when the store goes.
        card->releaseHeldOpen();
        drain();
    }

    // The card as the session's only input, as configuration leaves it.
    void attachCard() { store->session()->addInput(std::make_shared<platform::CaptureDeviceInput>(card)); }

    void startAndSettle() {
        BoolCompletion started;
        store->startSession({}, started.callback());
        drain();
        ASSERT_EQ(started.calls, 1);
        ASSERT_EQ(started.value, true);
    }

    QStringList stages() {
        QStringList out;
        for (const QString& line : logLines()) {
            const auto at = line.indexOf(stagePrefix);
            if (at >= 0) {
                out << line.mid(at + stagePrefix.size());
            }
        }
        return out;
    }

    // The telemetry of connect attempts and sessions (device reports left out).
    QStringList connectEvents() const {
        QStringList out;
        for (const QString& event : telemetry.events) {
            if (!event.startsWith(QStringLiteral("device "))) {
                out << event;
            }
        }
        return out;
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> card;
};

TEST_F(SessionLifecycleTest, StartRunsTheSessionOffMainAndAnswersOnce) {
    attachCard();
    BoolCompletion started;
    store->startSession({}, started.callback());

    EXPECT_TRUE(store->isStarting());
    EXPECT_EQ(store->captureSessionLifecycleGeneration(), 1u);
    EXPECT_EQ(started.calls, 0);  // the answer comes back through the main queue

    drain();
    EXPECT_EQ(started.calls, 1);
    EXPECT_EQ(started.value, true);
    EXPECT_TRUE(store->isRunning());
    EXPECT_FALSE(store->isStarting());
    EXPECT_TRUE(store->session()->isRunning());
    EXPECT_EQ(card->openStreamCount(), 1);
    EXPECT_EQ(countLines(QStringLiteral("[Session Lifecycle] startRunning dispatched off main generation=1")), 1);
    EXPECT_EQ(countLines(QStringLiteral("[Session Lifecycle] startRunning completed generation=1")), 1);
    EXPECT_EQ(stages(), (QStringList{"session_startRunning_begin", "session_startRunning_returned"}));
    EXPECT_EQ(telemetry.events, QStringList{QStringLiteral("attempted unknown")});
}

TEST_F(SessionLifecycleTest, StartIsRefusedWhileADrainOrTerminationIsPending) {
    struct Case {
        const char* name;
        std::function<void(PreviewSessionStore&)> arrange;
        bool drainFirst;
    };
    const std::vector<Case> cases{
        {"stop draining", [](PreviewSessionStore& s) { s.stopSession(); }, false},
        {"reset draining", [](PreviewSessionStore& s) { s.resetSession(); }, false},
        {"terminating", [](PreviewSessionStore& s) { s.stopSessionForTermination(QUuid::createUuid(), [](bool) {}); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        attachCard();
        startAndSettle();
        c.arrange(*store);
        if (c.drainFirst) {
            drain();
        }
        const auto generation = store->captureSessionLifecycleGeneration();
        const int rejectedBefore =
            countLines(QStringLiteral("[Session Lifecycle] start rejected while stop/reset is draining"));

        BoolCompletion started;
        store->startSession({}, started.callback());

        // Answered at once, before any queue runs, and nothing moved on.
        EXPECT_EQ(started.calls, 1);
        EXPECT_EQ(started.value, false);
        EXPECT_EQ(store->captureSessionLifecycleGeneration(), generation);
        EXPECT_FALSE(store->isStarting());
        EXPECT_EQ(countLines(QStringLiteral("[Session Lifecycle] start rejected while stop/reset is draining")),
                  rejectedBefore + 1);
        drain();
        EXPECT_EQ(started.calls, 1);
        EXPECT_FALSE(store->isRunning());
    }
}

TEST_F(SessionLifecycleTest, StopWhileStartingMakesTheStartStaleAndAnswersEachCallerOnce) {
    attachCard();
    BoolCompletion started;
    PlainCompletion stopped;
    store->startSession({}, started.callback());
    store->stopSession(stopped.callback());

    EXPECT_EQ(store->captureSessionLifecycleGeneration(), 2u);
    EXPECT_FALSE(store->isStarting());
    EXPECT_TRUE(store->isStopping());
    EXPECT_FALSE(store->isRunning());

    drain();
    // The start still ran (it was queued first); the stop's drain then stopped it.
    EXPECT_EQ(countLines(stagePrefix + "session_startRunning_begin"), 1);
    EXPECT_EQ(countLines(QStringLiteral("[Session Lifecycle] ignored stale start completion generation=1")), 1);
    EXPECT_EQ(countLines(QStringLiteral("[Session Lifecycle] stop drained off main generation=2")), 1);
    EXPECT_EQ(started.calls, 1);
    EXPECT_EQ(started.value, false);
    EXPECT_EQ(stopped.calls, 1);
    EXPECT_FALSE(store->isStopping());
    EXPECT_FALSE(store->isRunning());
    EXPECT_FALSE(store->session()->isRunning());
    EXPECT_EQ(store->captureSessionLifecycleGeneration(), 2u);
}

TEST_F(SessionLifecycleTest, ASecondStartSupersedesTheFirst) {
    attachCard();
    BoolCompletion first;
    BoolCompletion second;
    store->startSession({}, first.callback());
    store->startSession({}, second.callback());
    drain();

    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.value, false);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.value, true);
    EXPECT_TRUE(store->isRunning());
    EXPECT_FALSE(store->isStarting());
    // The session was already running when the second start step came.
    EXPECT_EQ(countLines(stagePrefix + "session_startRunning_begin"), 1);
    EXPECT_EQ(countLines(QStringLiteral("[Session Lifecycle] ignored stale start completion generation=1")), 1);
    EXPECT_EQ(countLines(QStringLiteral("[Session Lifecycle] startRunning completed generation=2")), 1);
}

TEST_F(SessionLifecycleTest, StartOfAnAlreadyRunningSessionDoesNotStartItAgain) {
    attachCard();
    startAndSettle();
    BoolCompletion again;
    store->startSession({}, again.callback());
    drain();

    EXPECT_EQ(again.calls, 1);
    EXPECT_EQ(again.value, true);
    EXPECT_TRUE(store->isRunning());
    EXPECT_EQ(store->captureSessionLifecycleGeneration(), 2u);
    EXPECT_EQ(countLines(stagePrefix + "session_startRunning_begin"), 1);
    EXPECT_EQ(card->openStreamCount(), 1);
}

TEST_F(SessionLifecycleTest, TwoStopsShareOneDrainAndAnswerInOrder) {
    attachCard();
    startAndSettle();
    std::vector<int> order;
    store->stopSession([&order] { order.push_back(1); });
    store->stopSession([&order] { order.push_back(2); });

    EXPECT_EQ(store->captureSessionLifecycleGeneration(), 2u);  // only the first stop moved it on
    EXPECT_TRUE(order.empty());
    drain();

    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(countLines(QStringLiteral("[Session Lifecycle] stop drained off main generation=")), 1);
    EXPECT_EQ(countLines(stagePrefix + "capture_stop_requested"), 2);
    EXPECT_FALSE(store->isStopping());
    EXPECT_FALSE(store->session()->isRunning());
    // The session's end and the attempt's outcome are reported once.
    EXPECT_EQ(telemetry.events, (QStringList{"attempted unknown", "ended", "finished failed session_stopped"}));
}

TEST_F(SessionLifecycleTest, ResetReplacesTheSessionInItsFixedOrder) {
    attachCard();
    startAndSettle();
    const auto oldSession = store->session();
    const int counter = store->formatChangeCounter();
    PlainCompletion reset;
    store->resetSession(reset.callback());

    EXPECT_TRUE(store->isStopping());
    EXPECT_FALSE(store->isRunning());
    EXPECT_EQ(store->captureSessionLifecycleGeneration(), 2u);
    drain();

    EXPECT_EQ(reset.calls, 1);
    EXPECT_NE(store->session(), oldSession);
    EXPECT_FALSE(oldSession->isRunning());
    EXPECT_FALSE(store->isStopping());
    EXPECT_TRUE(store->session()->inputs().empty());
    EXPECT_EQ(store->formatChangeCounter(), counter + 1);
    EXPECT_EQ(stages().mid(2), (QStringList{"session_reset_requested", "reset_stopRunning_begin",
                                            "reset_stopRunning_returned", "reset_callback_drain_begin",
                                            "reset_callback_drain_returned", "replacement_session_installed"}));
    EXPECT_EQ(countLines(QStringLiteral(
                  "★ resetSession (full AVCaptureSession replace, ContentView will reconnect after 0.6s)")),
              1);
    EXPECT_EQ(countLines(QStringLiteral("[Session Lifecycle] old session drained off main after reset")), 1);
}

TEST_F(SessionLifecycleTest, ResetWhileAStopDrainsRunsAfterTheDrain) {
    attachCard();
    startAndSettle();
    const auto oldSession = store->session();
    std::vector<std::string> order;
    store->stopSession([&order] { order.push_back("stop"); });
    store->resetSession([&order] { order.push_back("reset"); });

    EXPECT_EQ(countLines(QStringLiteral("resetSession queued behind an in-flight lifecycle drain")), 1);
    EXPECT_EQ(store->session(), oldSession);
    EXPECT_EQ(store->captureSessionLifecycleGeneration(), 2u);
    drain();

    EXPECT_EQ(order, (std::vector<std::string>{"stop", "reset"}));
    EXPECT_NE(store->session(), oldSession);
    EXPECT_EQ(store->captureSessionLifecycleGeneration(), 3u);
    EXPECT_FALSE(store->isStopping());
    EXPECT_EQ(countLines(stagePrefix + "replacement_session_installed"), 1);
}

TEST_F(SessionLifecycleTest, ResetThatDoesNothingStillAnswersAtOnce) {
    struct Case {
        const char* name;
        std::function<void(PreviewSessionStore&)> arrange;
        bool logsSkip;
    };
    const std::vector<Case> cases{
        // The card here feeds no data output, so no recording can start:
        // the engine is left as a running recording leaves it.
        {"recording", [](PreviewSessionStore& s) { ReplayControlTestAccess::setRecordingFlags(s, true, true, false); },
         true},
        {"terminating",
         [this](PreviewSessionStore& s) {
             s.stopSessionForTermination(QUuid::createUuid(), [](bool) {});
             drain();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        attachCard();
        startAndSettle();
        c.arrange(*store);
        const auto session = store->session();
        const auto generation = store->captureSessionLifecycleGeneration();
        const bool running = store->isRunning();
        const QStringList linesBefore = logLines();

        PlainCompletion reset;
        store->resetSession(reset.callback());
        EXPECT_EQ(reset.calls, 1);
        drain();

        EXPECT_EQ(reset.calls, 1);
        EXPECT_EQ(store->session(), session);
        EXPECT_EQ(store->captureSessionLifecycleGeneration(), generation);
        EXPECT_EQ(store->isRunning(), running);
        EXPECT_FALSE(store->isStopping());
        const QStringList added = logLines().mid(linesBefore.size());
        if (c.logsSkip) {
            ASSERT_EQ(added.size(), 2);
            EXPECT_TRUE(added[0].endsWith(stagePrefix + "session_reset_requested"));
            EXPECT_TRUE(added[1].endsWith(QStringLiteral("resetSession skipped — recording active")));
        } else {
            EXPECT_TRUE(added.isEmpty()) << added.join('\n').toStdString();
        }
    }
}

TEST_F(SessionLifecycleTest, BlockedStartWarnsOnceAtFiveSecondsOnlyWhileStillStarting) {
    struct Case {
        const char* name;
        bool stopBeforeFiveSeconds;
    };
    for (const Case c : {Case{"still starting", false}, Case{"stopped meanwhile", true}}) {
        SCOPED_TRACE(c.name);
        makeStore();
        attachCard();
        const QString blockedLine = QStringLiteral(
            "⚠ [Session Lifecycle] startRunning still blocked @+5s generation=1 — UI remains responsive; replug USB "
            "capture card");
        const int blockedBefore = countLines(blockedLine);
        card->holdNextOpen();
        int stillBlocked = 0;
        BoolCompletion started;
        PlainCompletion stopped;
        store->startSession([&stillBlocked] { ++stillBlocked; }, started.callback());
        card->waitUntilOpenIsHeld();
        if (c.stopBeforeFiveSeconds) {
            store->stopSession(stopped.callback());
        }

        // The lifecycle queue is held by the driver: only the main queue moves.
        scheduler.advance(5s);
        scheduler.advance(20s);
        const int expected = c.stopBeforeFiveSeconds ? 0 : 1;
        EXPECT_EQ(stillBlocked, expected);
        EXPECT_EQ(countLines(blockedLine) - blockedBefore, expected);
        EXPECT_EQ(store->isStarting(), !c.stopBeforeFiveSeconds);
        EXPECT_EQ(started.calls, 0);

        card->releaseHeldOpen();
        drain();
        EXPECT_EQ(started.calls, 1);
        EXPECT_EQ(started.value, !c.stopBeforeFiveSeconds);
        EXPECT_EQ(stopped.calls, c.stopBeforeFiveSeconds ? 1 : 0);
        EXPECT_EQ(store->isRunning(), !c.stopBeforeFiveSeconds);
        EXPECT_EQ(store->session()->isRunning(), !c.stopBeforeFiveSeconds);
        EXPECT_EQ(stillBlocked, expected);
    }
}

TEST_F(SessionLifecycleTest, ConnectAttemptReportsOneOutcome) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> firstFrameAt;
        QStringList events;
        int timeoutLines;
    };
    const std::vector<Case> cases{
        {"first frame at 29 s", 29s, {"attempted unknown", "finished ok "}, 0},
        {"no frame", std::nullopt, {"attempted unknown", "finished failed connect_timeout"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        telemetry.events.clear();
        const QString timeoutLine =
            QStringLiteral("[Session Lifecycle] connect attempt exceeded 30s without a terminal");
        const int timeoutsBefore = countLines(timeoutLine);
        attachCard();
        startAndSettle();
        if (c.firstFrameAt) {
            advance(*c.firstFrameAt);
            // What the sample path does with the first video frame.
            store->reportConnectTerminal(true, std::nullopt, QStringLiteral("1920x1080"));
        }
        advance(35s - c.firstFrameAt.value_or(0s));
        store->stopSession();
        drain();

        EXPECT_EQ(telemetry.events.mid(0, c.events.size()), c.events);
        EXPECT_EQ(telemetry.events.filter(QStringLiteral("finished")).size(), 1);
        EXPECT_EQ(countLines(timeoutLine) - timeoutsBefore, c.timeoutLines);
    }
}

TEST_F(SessionLifecycleTest, TerminationAnswersOnceWhetherTheStopWasClean) {
    attachCard();
    startAndSettle();

    // Still the current operation: the stop drained and nothing runs.
    const QUuid first = QUuid::createUuid();
    BoolCompletion clean;
    store->stopSessionForTermination(first, clean.callback());
    EXPECT_EQ(store->terminationOperationID(), first);
    drain();
    EXPECT_EQ(clean.calls, 1);
    EXPECT_EQ(clean.value, true);

    store->clearTerminationOperation(QUuid::createUuid());  // another operation's id changes nothing
    EXPECT_EQ(store->terminationOperationID(), first);
    store->clearTerminationOperation(first);
    EXPECT_FALSE(store->isTerminationPending());

    // Cleared or replaced before the stop drained: answered with false.
    const QUuid cleared = QUuid::createUuid();
    BoolCompletion gaveUp;
    store->stopSessionForTermination(cleared, gaveUp.callback());
    store->clearTerminationOperation(cleared);
    const QUuid replaced = QUuid::createUuid();
    const QUuid replacement = QUuid::createUuid();
    BoolCompletion superseded;
    BoolCompletion current;
    store->stopSessionForTermination(replaced, superseded.callback());
    store->stopSessionForTermination(replacement, current.callback());
    drain();

    EXPECT_EQ(gaveUp.calls, 1);
    EXPECT_EQ(gaveUp.value, false);
    EXPECT_EQ(superseded.calls, 1);
    EXPECT_EQ(superseded.value, false);
    EXPECT_EQ(current.calls, 1);
    EXPECT_EQ(current.value, true);
}

TEST_F(SessionLifecycleTest, StartThatThrowsFailsWithTheErrorAndOneOutcome) {
    struct Case {
        const char* name;
        bool withInput;
        QString reason;
    };
    const std::vector<Case> cases{
        {"driver throws on open", true, QStringLiteral("The capture device could not start")},
        {"session without input", false, QStringLiteral("Cannot start a capture session that has no input")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        telemetry.events.clear();
        if (c.withInput) {
            card->setOpenThrows(true);
            attachCard();
        }
        const QString caughtLine =
            QStringLiteral("[Session Lifecycle] caught Objective-C exception operation=start | ") + c.reason;
        const QString notRunningLine =
            QStringLiteral("[Session Lifecycle] startRunning returned without a running session generation=1");
        const QString evidenceLine = QStringLiteral("Runtime evidence phase=session_start ");
        const int caughtBefore = countLines(caughtLine);
        const int notRunningBefore = countLines(notRunningLine);
        const int evidenceBefore = countLines(evidenceLine);
        BoolCompletion started;
        store->startSession({}, started.callback());
        drain();
        card->setOpenThrows(false);

        EXPECT_EQ(started.calls, 1);
        EXPECT_EQ(started.value, false);
        EXPECT_FALSE(store->isRunning());
        EXPECT_FALSE(store->isStarting());
        EXPECT_EQ(store->lastError(), c.reason);
        EXPECT_EQ(countLines(caughtLine), caughtBefore + 1);
        EXPECT_EQ(countLines(notRunningLine), notRunningBefore + 1);
        EXPECT_EQ(countLines(evidenceLine), evidenceBefore + 1);
        EXPECT_EQ(telemetry.events, (QStringList{"attempted unknown", "finished failed session_start_failed"}));
    }
}

TEST_F(SessionLifecycleTest, FramesMakeTheSignalFreshAndTheNextStartClearsIt) {
    ASSERT_TRUE(harness.startRunning(*store, card));
    harness.deliverFrames(*store, card);
    EXPECT_TRUE(store->hasLiveFrame());
    EXPECT_EQ(store->actualResolution(), QSize(1920, 1080));
    // Frames alone are not yet a fresh signal: that needs a measured rate.
    EXPECT_FALSE(store->hasFreshVideoSignal());
    advance(1s);
    harness.deliverFrames(*store, card);
    EXPECT_TRUE(store->hasFreshVideoSignal());
    EXPECT_EQ(connectEvents(), (QStringList{"attempted capture_card", "finished ok "}));

    advance(3500ms);
    EXPECT_FALSE(store->hasFreshVideoSignal());

    store->stopSession();
    drain();
    EXPECT_FALSE(store->hasFreshVideoSignal());
    EXPECT_FALSE(store->actualResolution().has_value());

    telemetry.events.clear();
    BoolCompletion started;
    store->startSession({}, started.callback());
    EXPECT_FALSE(store->hasLiveFrame());
    EXPECT_EQ(store->measuredFPS(), 0.0);
    drain();
    EXPECT_EQ(started.value, true);
    EXPECT_FALSE(store->hasFreshVideoSignal());
    // A new attempt, with an outcome of its own.
    harness.deliverFrames(*store, card);
    advance(1s);
    harness.deliverFrames(*store, card);
    EXPECT_TRUE(store->hasFreshVideoSignal());
    EXPECT_EQ(connectEvents(), (QStringList{"attempted capture_card", "finished ok "}));
}

}  // namespace
}  // namespace framewell::test
