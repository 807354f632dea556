#pragma once

#include "platform/audio/AudioDevices.h"

#include <chrono>

namespace framewell::platform {

// The inputs and outputs of the PulseAudio server (or PipeWire's PulseAudio service)
// that the environment names (PULSE_SERVER, else the per-user default).
// Each call opens its own connection on the calling thread and gives up
// with an error once `timeout` has passed, so a hung or absent server never
// blocks the caller for longer. Never starts a server.
class PulseAudioDevices final : public AudioDevices {
public:
    explicit PulseAudioDevices(std::chrono::milliseconds timeout = std::chrono::seconds(3));

    std::expected<AudioSourceList, AudioDevicesError> sources() const override;
    std::expected<AudioOutputList, AudioDevicesError> outputs() const override;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace framewell::platform
