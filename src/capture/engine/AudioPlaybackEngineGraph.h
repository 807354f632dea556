#pragma once

#include "capture/engine/PassthroughPlaybackGraph.h"
#include "platform/audio/AudioPlaybackEngine.h"

#include <memory>

namespace framewell {

// The monitor's running playback engine as the render-clock watchdog sees
// it: the engine is the audio engine and its player the player node.
class AudioPlaybackEngineGraph final : public PassthroughPlaybackGraph {
public:
    explicit AudioPlaybackEngineGraph(std::shared_ptr<platform::AudioPlaybackEngine> engine)
        : engine_(std::move(engine)) {}

    bool isEngineRunning() const override { return engine_->isRunning(); }
    bool hasPlayerNode() const override { return true; }
    bool isPlayerPlaying() const override { return engine_->isPlayerPlaying(); }
    std::optional<std::int64_t> playerRenderSampleTime() const override { return engine_->playerRenderSampleTime(); }
    void stopPlayer() override { engine_->stopPlayer(); }
    void resetPlayer() override { engine_->resetPlayer(); }

    const std::shared_ptr<platform::AudioPlaybackEngine>& engine() const { return engine_; }

private:
    std::shared_ptr<platform::AudioPlaybackEngine> engine_;
};

}  // namespace framewell
