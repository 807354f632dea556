#pragma once

#include "platform/audio/AudioDevices.h"

#include <utility>

namespace framewell::platform {

// A fixed list of inputs, or a fixed failure, for tests and for machines
// without a sound server.
class InMemoryAudioDevices final : public AudioDevices {
public:
    explicit InMemoryAudioDevices(AudioSourceList list) : result_(std::move(list)) {}
    explicit InMemoryAudioDevices(AudioDevicesError error) : result_(std::unexpected(std::move(error))) {}

    std::expected<AudioSourceList, AudioDevicesError> sources() const override { return result_; }

private:
    std::expected<AudioSourceList, AudioDevicesError> result_;
};

}  // namespace framewell::platform
