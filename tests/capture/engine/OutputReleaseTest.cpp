// A removed capture output is let go only once the callbacks admitted before
// its removal have ended, and the main thread never waits for them.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace framewell {

struct OutputReleaseTestAccess {
    // An audio data output in the graph, as an audio attach leaves it.
    static void attachAudioOutput(PreviewSessionStore& store, const std::shared_ptr<platform::CaptureOutput>& output) {
        store.graph_.audioDataOutput = output;
        store.captureOutputCallbackGate_.registerOutput(output->id());
    }
    static CaptureOutputCallbackGate& gate(PreviewSessionStore& store) { return store.captureOutputCallbackGate_; }
    // What a phone source's activation does to the card's audio.
    static void suspendCaptureAudio(PreviewSessionStore& store) { store.suspendCaptureAudioRoute(); }
};

namespace {

using Access = OutputReleaseTestAccess;
using namespace std::chrono_literals;

class OutputReleaseTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        clock.advance(10s);  // media time 0 means "none"
        makeStore();
        card = addCard(QStringLiteral("card-1"),
                       {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {30})});
        confirm(card);
    }

    struct Removal {
        const char* name;
        std::function<void()> remove;
    };
    std::vector<Removal> removals() {
        return {
            {"a phone source takes the audio over", [this] { Access::suspendCaptureAudio(*store); }},
            {"the video device is configured again", [this] { store->configureVideoDevice(card, std::nullopt, false); }},
        };
    }

    // An attached audio output with one callback admitted and still running.
    std::weak_ptr<platform::CaptureOutput> attachWithRunningCallback() {
        auto output = platform::CaptureOutput::makeAudioDataOutput();
        Access::attachAudioOutput(*store, output);
        EXPECT_TRUE(Access::gate(*store).begin(output->id()).has_value());
        outputID = output->id();
        return output;
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> card;
    std::uint64_t outputID = 0;
    const QString boundLine = QStringLiteral("[CaptureGraph] removed output released with callbacks still running");
};

TEST_F(OutputReleaseTest, RemovedOutputIsLetGoWhenItsRunningCallbackEnds) {
    for (const Removal& removal : removals()) {
        SCOPED_TRACE(removal.name);
        const std::weak_ptr<platform::CaptureOutput> output = attachWithRunningCallback();
        removal.remove();  // returns without waiting for the callback
        drain();
        EXPECT_FALSE(output.expired()) << "held while its callback runs";
        EXPECT_FALSE(Access::gate(*store).begin(outputID).has_value()) << "no new callback is admitted";

        Access::gate(*store).end(outputID);  // on the callback's queue in the product
        EXPECT_FALSE(output.expired()) << "the release runs on the main queue";
        drain();
        EXPECT_TRUE(output.expired());
        advance(5s);
        EXPECT_EQ(countLines(boundLine), 0);
    }
}

TEST_F(OutputReleaseTest, AStuckCallbackIsGivenUpAfterTheBoundAndLogged) {
    int expectedLines = 0;
    for (const Removal& removal : removals()) {
        SCOPED_TRACE(removal.name);
        const std::weak_ptr<platform::CaptureOutput> output = attachWithRunningCallback();
        removal.remove();
        advance(1999ms);
        EXPECT_FALSE(output.expired());
        advance(1ms);
        EXPECT_TRUE(output.expired());
        EXPECT_EQ(countLines(boundLine), ++expectedLines);

        // The callback ends at last: nothing more happens.
        Access::gate(*store).end(outputID);
        advance(5s);
        EXPECT_EQ(countLines(boundLine), expectedLines);
    }
}

TEST_F(OutputReleaseTest, OutputWithoutRunningCallbacksIsLetGoAtOnce) {
    for (const Removal& removal : removals()) {
        SCOPED_TRACE(removal.name);
        auto attached = platform::CaptureOutput::makeAudioDataOutput();
        Access::attachAudioOutput(*store, attached);
        const std::weak_ptr<platform::CaptureOutput> output = attached;
        attached.reset();
        removal.remove();
        EXPECT_TRUE(output.expired());
    }
    EXPECT_EQ(countLines(boundLine), 0);
}

}  // namespace
}  // namespace framewell
