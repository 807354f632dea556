#pragma once

#include <cstdint>

namespace framewell {

// The phase of the movie-file recording path. Every phase but idle carries
// the recording generation it belongs to, so a completion of an older
// recording can be told apart from the current one.
class MovieFileRecordingPhase {
public:
    enum class Kind { idle, starting, stopRequested, recording, finalizing };

    MovieFileRecordingPhase() = default;

    static MovieFileRecordingPhase idle() { return {}; }
    static MovieFileRecordingPhase starting(std::uint64_t generation) { return {Kind::starting, generation}; }
    static MovieFileRecordingPhase stopRequested(std::uint64_t generation) {
        return {Kind::stopRequested, generation};
    }
    static MovieFileRecordingPhase recording(std::uint64_t generation) { return {Kind::recording, generation}; }
    static MovieFileRecordingPhase finalizing(std::uint64_t generation) { return {Kind::finalizing, generation}; }

    Kind kind() const { return kind_; }
    // The recording generation (0 for idle).
    std::uint64_t generation() const { return generation_; }

    friend bool operator==(const MovieFileRecordingPhase&, const MovieFileRecordingPhase&) = default;

private:
    MovieFileRecordingPhase(Kind kind, std::uint64_t generation) : kind_(kind), generation_(generation) {}

    Kind kind_ = Kind::idle;
    std::uint64_t generation_ = 0;
};

}  // namespace framewell
