#include "capture/engine/EngineRecordingPaths.h"

#include "capture/engine/EngineTestFixture.h"
#include "capture/recording/LookFrameRenderer.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "capture/recording/ScreenshotWriter.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "platform/SerialQueue.h"
#include "platform/compute/cpu/CpuComputeDevice.h"
#include "support/CanonicalLooks.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;

struct ScreenshotOutcome {
    std::mutex lock;
    int calls = 0;
    std::optional<std::expected<QString, CaptureEngineError>> result;
    PreviewSessionStore::ScreenshotCompletion callback() {
        return [this](std::expected<QString, CaptureEngineError> file) {
            std::lock_guard guard(lock);
            ++calls;
            result = std::move(file);
        };
    }
};

class EngineRecordingPathsTest : public EngineTestFixture {
protected:
    void SetUp() override {
        clock.advance(100s);
        PreviewSessionStore::Services services = harness.services();
        services.processedFrameBus = &bus;
        services.lookRenderer = std::make_shared<const LookFrameRenderer>(
            LookFrameRenderer::Services{platform::compute::CpuComputeDevice::make(), nullptr, nullptr});
        store = std::make_unique<PreviewSessionStore>(services);
    }

    void TearDown() override {
        drain();
        LUTOutputSnapshotStore::shared().setSelection(std::nullopt);
    }

    EngineRecordingPaths& paths() {
        auto* engineOwn = dynamic_cast<EngineRecordingPaths*>(&store->recordingPaths());
        EXPECT_NE(engineOwn, nullptr) << "the engine's own paths are the default";
        return *engineOwn;
    }

    // The enhancement renders; the still request reaches the bus.
    void renderProcessedOutput() {
        store->setOutputFrameSource(OutputFrameSource::processed);
        PreviewSessionStore::EnhancementOutputState state;
        state.isEnabled = true;
        store->setEnhancementOutputState(state);
    }

    // The renderer's next frame, handed to every tap that is due.
    void publishStill(bool includesColorStyle) {
        auto pixels = platform::PixelBuffer::make(platform::PixelFormat::bgra, 40, 30);
        const platform::PixelBuffer::Plane& plane = pixels->plane(0);
        for (int row = 0; row < 30; ++row) {
            auto* bytes = reinterpret_cast<std::uint8_t*>(plane.data + std::size_t(row) * plane.bytesPerRow);
            for (int x = 0; x < 40; ++x) {
                bytes[4 * x] = 200;  // blue
                bytes[4 * x + 1] = 30;
                bytes[4 * x + 2] = 10;
                bytes[4 * x + 3] = 255;
            }
        }
        ProcessedFrame frame;
        frame.pixelBuffer = pixels;
        frame.includesColorStyle = includesColorStyle;
        for (const ProcessedFrameTap& tap : bus.dueTaps()) {
            bus.publish(frame, tap.consumer);
        }
    }

    double seconds = 100;
    ProcessedFrameBus bus{[this] { return seconds; }, {}};
};

// The committed look reaches the screenshot from the snapshot store, unless
// the still already carries it.
TEST_F(EngineRecordingPathsTest, ProcessedStillCarriesItsStyleIntoTheScreenshot) {
    LUTOutputSnapshotStore::shared().setSelection(LUTOutputSelection{
        canonicalLook(16, [](float, float, float) { return LUTCanonical::Color{1, 0, 0}; }), 1.0F});
    for (const bool styled : {true, false}) {
        SCOPED_TRACE(styled ? "styled still" : "unstyled still");
        renderProcessedOutput();
        ScreenshotOutcome outcome;
        const int linesBefore = int(logLines().size());

        store->takeScreenshot(outcome.callback());
        publishStill(styled);
        drain();
        paths().screenshotWriter().queue().sync([] {});

        std::lock_guard guard(outcome.lock);
        ASSERT_EQ(outcome.calls, 1);
        ASSERT_TRUE(outcome.result->has_value()) << outcome.result->error().localizedDescription.toStdString();
        EXPECT_EQ(QFileInfo(**outcome.result).absolutePath(), QDir(store->snapshotDirectory()).absolutePath());
        const QImage saved(**outcome.result);
        EXPECT_EQ(saved.size(), QSize(40, 30));
        EXPECT_EQ(saved.pixel(20, 15), styled ? qRgb(10, 30, 200) : qRgb(255, 0, 0));
        const QStringList added = logLines().mid(linesBefore).filter(QStringLiteral("[Screenshot]"));
        ASSERT_EQ(added.size(), 1);
        EXPECT_TRUE(added[0].endsWith(QStringLiteral("[Screenshot] source=processed styledInChain=") +
                                      (styled ? QStringLiteral("true") : QStringLiteral("false")) +
                                      QStringLiteral(" format=png")))
            << added[0].toStdString();
    }
}

TEST_F(EngineRecordingPathsTest, WithoutAnyPictureTheDefaultPathsAnswerNoFrame) {
    ScreenshotOutcome outcome;
    store->takeScreenshot(outcome.callback());
    drain();

    EXPECT_FALSE(paths().hasMovieFileRecorder());
    std::lock_guard guard(outcome.lock);
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_FALSE(outcome.result->has_value());
    EXPECT_EQ(outcome.result->error().code, PreviewSessionStore::noScreenshotFrameCode);
    EXPECT_EQ(outcome.result->error().localizedDescription, l10n.text(QStringLiteral("error.no_frame_screenshot")));
    EXPECT_EQ(countLines(QStringLiteral("Screenshot")), 0);
}

}  // namespace
}  // namespace framewell::test
