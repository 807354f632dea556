// No full path of the user's home folder reaches the log while files are
// written: a recording, a screenshot, a replay save and a save that fails.

#include "ControllerTestAccess.h"

#include "../engine/ReplayControlTestAccess.h"
#include "../engine/ReplayRingTestAccess.h"
#include "capture/recording/MovieReplayRingWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace framewell::test {
namespace {

using Access = CaptureDeviceControllerTestAccess;
using Control = ReplayControlTestAccess;
using Ring = ReplayRingTestAccess;
using namespace std::chrono_literals;

// Every output folder of the engine lies inside the test's folder, which
// stands in as the home folder while the test runs.
class OutputLogPrivacyTest : public ControllerTestFixture {
protected:
    void SetUp() override {
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(temp.path()));
        ASSERT_EQ(QDir::cleanPath(QDir::homePath()), QDir::cleanPath(temp.path()));
        clock.advance(10s);
        makeWindow();
        store->setReplayRingWriter(std::make_shared<MovieReplayRingWriter>());
        store->setHomeVolumeFreeSpaceProbe(
            [] { return std::optional<std::int64_t>(CaptureEngineHarness::recordingFreeSpace); });
    }
    void TearDown() override {
        if (store) {
            if (store->isRecording()) {
                harness.stopRecordingAndSettle(*store);
            }
            Ring::drainSaves(*store);
            drain();
        }
        qputenv("HOME", savedHome_);
    }

    // Saves the ring's last 30 s and waits for the end; true when saved.
    bool saveReplay() {
        auto saved = std::make_shared<std::atomic<int>>(-1);
        store->requestReplaySave({}, [saved](bool ok) { saved->store(ok ? 1 : 0); }, 30);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (saved->load() < 0 && std::chrono::steady_clock::now() < deadline) {
            Ring::drainSaves(*store);
            drain();
            std::this_thread::yield();
        }
        Ring::drainSaves(*store);
        drain();
        EXPECT_GE(saved->load(), 0) << "the save did not finish";
        return saved->load() == 1;
    }
    // Delivers frames, at the pace the ring's writer takes them, until the
    // ring holds `frames` more of them.
    void fillRing(const std::shared_ptr<platform::SyntheticCaptureDevice>& card, int frames) {
        const int target = Ring::counters(*store).videoAccepted + frames;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (Ring::counters(*store).videoAccepted < target && std::chrono::steady_clock::now() < deadline) {
            harness.deliverFrames(*store, card, 1);
            advanceSeconds(1.0 / 60);
            for (int wait = 0; wait < 100 && !Ring::isReadyForMoreMediaData(*store, true); ++wait) {
                std::this_thread::sleep_for(1ms);
            }
        }
        ASSERT_GE(Ring::counters(*store).videoAccepted, target);
    }
    // The lines of the file log and of the window's status log that name
    // the home folder.
    QStringList linesWithHome() {
        QStringList found;
        for (const QString& line : logLines() + reporter.lines) {
            if (line.contains(QDir::cleanPath(temp.path()))) {
                found << line;
            }
        }
        return found;
    }

private:
    QByteArray savedHome_;
};

TEST_F(OutputLogPrivacyTest, WritingAndFailingToWriteFilesLogsNoHomePath) {
    const auto card = harness.addDefaultCard();
    ASSERT_TRUE(harness.startRunning(*store, card));
    harness.deliverFrames(*store, card);
    advanceSeconds(1);
    harness.deliverFrames(*store, card);
    Access::actionsSetInventory(*window, deviceManager.listVideoDevices(), card->uniqueID());
    ASSERT_TRUE(window->selectedDevice());

    // A recording, published.
    window->requestRecordingStart();
    drain();
    ASSERT_TRUE(store->isRecording());
    harness.deliverFrames(*store, card, 15);
    harness.stopRecordingAndSettle(*store);
    ASSERT_TRUE(store->lastRecordingURL().has_value());
    const QString recording = *store->lastRecordingURL();
    ASSERT_TRUE(recording.startsWith(QDir::cleanPath(temp.path())));

    // A screenshot, once the frame analysis (its own thread) has rendered
    // the latest picture.
    advanceSeconds(1);
    harness.deliverFrames(*store, card, 3);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!store->latestFrameSnapshot() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    window->takeScreenshot();
    harness.settleUntil(*store, [this] { return !window->lastSnapshotPath().isEmpty() || !store->lastError().isEmpty(); });
    ASSERT_FALSE(window->lastSnapshotPath().isEmpty()) << store->lastError().toStdString();

    // A replay save.
    Control::setOutputFrameSource(*store, OutputFrameSource::raw);  // the card's own frames
    Control::setReplayEnabled(*store, true);
    store->startReplayBuffer();
    drain();
    ASSERT_TRUE(store->isReplayBuffering());
    fillRing(card, 30);
    ASSERT_TRUE(saveReplay()) << store->replaySaveFailureKey().value_or(QString()).toStdString() << "\n"
                              << logLines().filter(QStringLiteral("Replay")).join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(store->lastRecordingURL(), std::optional<QString>(recording));

    // A save into a folder that cannot be made: every place for replays is
    // taken by a plain file.
    const OutputDirectories::Roots roots = *harness.services().storageRoots;
    for (const QString& root : {roots.defaultStorageRoot, roots.fallbackStorageRoot}) {
        const QString blocked = root + QStringLiteral("/Replay");
        QDir(blocked).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << blocked.toStdString();
    }
    fillRing(card, 30);
    EXPECT_FALSE(saveReplay());
    EXPECT_TRUE(store->replaySaveFailureKey().has_value());

    // The log was written, and names none of the user's folders.
    EXPECT_FALSE(reporter.lines.filter(QStringLiteral("Recording started: ")).isEmpty());
    EXPECT_GT(countLines(QFileInfo(recording).fileName()), 0);
    EXPECT_EQ(linesWithHome(), QStringList{});
}

}  // namespace
}  // namespace framewell::test
