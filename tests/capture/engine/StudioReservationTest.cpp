// The studio output reservation: who may hold the capture's outputs, and
// how the replay ring stands down while the studio holds them.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "ReplayControlTestAccess.h"
#include "capture/engine/StandInReplayRingWriter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace framewell {
namespace {

using Access = ReplayControlTestAccess;
using namespace std::chrono_literals;

class StudioReservationTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        clock.advance(10s);
        makeStore();
        writer = std::make_shared<StandInReplayRingWriter>(true);
        store->setReplayRingWriter(writer);
        Access::setPrivateTemp(*store, temp.path());
    }

    std::shared_ptr<StandInReplayRingWriter> writer;
    const QUuid owner = QUuid::createUuid();
    const QUuid stranger = QUuid::createUuid();
};

TEST_F(StudioReservationTest, ReservationIsRefusedWhileAnyOutputIsBusy) {
    struct Case {
        const char* name;
        bool recording;
        bool recordingActive;
        bool finalizing;
        bool replayBuffering;
        bool replayWriter;
    };
    const Case cases[] = {
        {"recording", true, false, false, false, false},
        {"recording path busy", false, true, false, false, false},
        {"finalising", false, false, true, false, false},
        {"replay buffering", false, false, false, true, false},
        {"replay writer open", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Access::setRecordingFlags(*store, c.recording, c.recordingActive, c.finalizing);
        Access::setReplayBuffering(*store, c.replayBuffering);
        Access::setReplaySegment(*store,
                                 c.replayWriter ? std::optional(QStringLiteral("/x/segment.mov")) : std::nullopt);
        const auto generation = Access::replayGeneration(*store);
        EXPECT_FALSE(store->reserveStudioOutput(owner));
        EXPECT_FALSE(store->isStudioProgramActive());
        EXPECT_FALSE(Access::reserved(*store));
        EXPECT_EQ(Access::replayGeneration(*store), generation);
    }
    Access::setRecordingFlags(*store, false, false, false);
    Access::setReplayBuffering(*store, false);
    Access::setReplaySegment(*store, std::nullopt);
    EXPECT_TRUE(store->reserveStudioOutput(owner));
}

TEST_F(StudioReservationTest, OnlyTheOwnerStreamsAndReleases) {
    const auto generation = Access::replayGeneration(*store);
    ASSERT_TRUE(store->reserveStudioOutput(owner));
    EXPECT_TRUE(store->isStudioProgramActive());
    EXPECT_EQ(Access::replayGeneration(*store), generation + 1);
    EXPECT_FALSE(store->reserveStudioOutput(owner));  // the same owner again
    EXPECT_FALSE(store->reserveStudioOutput(stranger));

    store->setStudioStreaming(true, stranger);
    EXPECT_FALSE(store->isStudioStreaming());
    store->setStudioStreaming(true, owner);
    EXPECT_TRUE(store->isStudioStreaming());

    store->releaseStudioOutput(stranger);
    EXPECT_TRUE(store->isStudioProgramActive());
    EXPECT_TRUE(store->isStudioStreaming());

    store->releaseStudioOutput(owner);
    EXPECT_FALSE(store->isStudioProgramActive());
    EXPECT_FALSE(store->isStudioStreaming());
    EXPECT_FALSE(Access::reserved(*store));
    EXPECT_TRUE(store->reserveStudioOutput(stranger));
}

TEST_F(StudioReservationTest, ReservedOutputsKeepTheReplayRingOffButRecordTheChoice) {
    Access::setRunning(*store, true);
    Access::setReplayEnabled(*store, true);
    Access::setOutputFrameSource(*store, OutputFrameSource::processed);
    ASSERT_TRUE(store->reserveStudioOutput(owner));
    // The reservation itself blocks, also with the program flag down.
    Access::setStudioProgramActive(*store, false);
    Access::rotationTimer(*store) = platform::WorkItem::create();
    const platform::WorkItem timer = Access::rotationTimer(*store);
    const auto generation = Access::replayGeneration(*store);

    store->startReplayBuffer();
    drain();
    EXPECT_TRUE(timer.isCancelled());
    EXPECT_TRUE(Access::frameChoice(*store).useProcessed);
    EXPECT_EQ(Access::replayGeneration(*store), generation);
    EXPECT_TRUE(writer->starts().empty());
    EXPECT_FALSE(store->isReplayBuffering());
}

TEST_F(StudioReservationTest, ReservationBeforeTheWriterStartMakesThePendingStartStale) {
    Access::setRunning(*store, true);
    Access::setReplayEnabled(*store, true);
    std::promise<void> gate = Access::holdBackgroundQueue(*store);
    store->startReplayBuffer();
    ASSERT_TRUE(store->reserveStudioOutput(owner));
    gate.set_value();
    drain();
    EXPECT_TRUE(writer->starts().empty());
    EXPECT_FALSE(store->isReplayBuffering());
}

}  // namespace
}  // namespace framewell
