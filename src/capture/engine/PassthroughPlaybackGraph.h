#pragma once

#include <cstdint>
#include <optional>

namespace framewell {

// What the render-clock watchdog needs of the monitor's playback graph: the
// audio engine that drives the output device and the player node that the
// monitor schedules capture audio on. Main thread only.
class PassthroughPlaybackGraph {
public:
    virtual ~PassthroughPlaybackGraph() = default;

    virtual bool isEngineRunning() const = 0;
    virtual bool hasPlayerNode() const = 0;
    virtual bool isPlayerPlaying() const = 0;
    // The player's sample time at its last render; none before the first
    // render or without a player.
    virtual std::optional<std::int64_t> playerRenderSampleTime() const = 0;
    // Stops the player and drops its queued buffers; the engine and the
    // output device stay as they are.
    virtual void stopPlayer() = 0;
    virtual void resetPlayer() = 0;
};

}  // namespace framewell
