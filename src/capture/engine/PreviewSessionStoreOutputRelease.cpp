// The release of a removed capture output once its callbacks have drained,
// without a wait on the main thread.

#include "capture/engine/PreviewSessionStore.h"

#include "platform/MainThread.h"

#include <chrono>
#include <optional>
#include <utility>

namespace framewell {

namespace {

const QString captureCategory = QStringLiteral("Capture");

}  // namespace

void PreviewSessionStore::releaseOutputWhenIdle(std::shared_ptr<platform::CaptureOutput> output) {
    platform::assertMainThread();
    if (!output) {
        return;
    }
    // What one release holds until it happens; touched on the main thread only.
    struct Release {
        std::shared_ptr<platform::CaptureOutput> output;
        std::optional<std::uint64_t> notification;
        platform::WorkItem bound;
    };
    const std::uint64_t outputID = output->id();
    const auto release = std::make_shared<Release>();
    release->output = std::move(output);

    // Runs once, on the main thread, whichever comes first.
    const auto finish = [this, release](bool drained) {
        if (!release->output) {
            return;
        }
        release->bound.cancel();
        release->bound = {};
        if (release->notification) {
            captureOutputCallbackGate_.cancelIdleNotification(*release->notification);
        }
        if (!drained) {
            logWarning(captureCategory,
                       QStringLiteral("[CaptureGraph] removed output released with callbacks still running after %1ms")
                           .arg(CaptureOutputCallbackGate::defaultIdleTimeout.count()));
        }
        release->output.reset();
    };

    // The last callback ends on its delivery queue; it only hands the
    // release to the main queue, which runs it while the engine lives.
    release->notification = captureOutputCallbackGate_.notifyWhenIdle(
        outputID, [scheduler = &mainScheduler_, alive = std::weak_ptr<int>(lifetimeToken_), finish] {
            scheduler->post([alive, finish] {
                if (!alive.expired()) {
                    finish(true);
                }
            });
        });
    if (!release->notification) {
        finish(true);  // no callback of it runs
        return;
    }
    const double boundSeconds =
        std::chrono::duration<double>(CaptureOutputCallbackGate::defaultIdleTimeout).count();
    release->bound = postAfter(boundSeconds, [finish] { finish(false); });
}

}  // namespace framewell
