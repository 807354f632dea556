#pragma once

#include "platform/audio/AudioDevices.h"

#include <utility>

namespace framewell::platform {

// Fixed lists of inputs and outputs, or a fixed failure, for tests and for
// machines without a sound server. The outputs can be replaced, as a server's
// change between two listings.
class InMemoryAudioDevices final : public AudioDevices {
public:
    explicit InMemoryAudioDevices(AudioSourceList list, AudioOutputList outputs = {})
        : result_(std::move(list)), outputs_(std::move(outputs)) {}
    // Both listings fail with `error`.
    explicit InMemoryAudioDevices(AudioDevicesError error)
        : result_(std::unexpected(error)), outputs_(std::unexpected(std::move(error))) {}

    std::expected<AudioSourceList, AudioDevicesError> sources() const override { return result_; }
    std::expected<AudioOutputList, AudioDevicesError> outputs() const override { return outputs_; }

    void setOutputs(std::expected<AudioOutputList, AudioDevicesError> outputs) { outputs_ = std::move(outputs); }

private:
    std::expected<AudioSourceList, AudioDevicesError> result_;
    std::expected<AudioOutputList, AudioDevicesError> outputs_;
};

}  // namespace framewell::platform
