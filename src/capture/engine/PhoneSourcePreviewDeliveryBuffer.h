#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace framewell {

// A short queue of frames stamped with the media time (seconds) at which
// each entered it, oldest first. It keeps at most `capacity` entries (the
// oldest gives way) and hands out only entries no older than
// `stalenessLimit`; older ones are counted, never returned.
template <typename Frame>
class PhoneSourcePreviewDeliveryBuffer {
public:
    static constexpr std::size_t capacity = 6;
    static constexpr double stalenessLimit = 0.1;

    struct Entry {
        Frame frame;
        double time = 0;
    };

    // Appends `frame` entered at `time`; returns true when the oldest entry
    // had to give way.
    bool append(Frame frame, double time) {
        bool displaced = false;
        if (entries.size() >= capacity) {
            entries.pop_front();
            displaced = true;
        }
        entries.push_back({std::move(frame), time});
        return displaced;
    }

    // Empties the buffer: the fresh frames in order, and how many were stale.
    std::pair<std::vector<Frame>, int> takeFresh(double now) {
        std::vector<Frame> fresh;
        int stale = 0;
        for (auto& entry : entries) {
            if (now - entry.time <= stalenessLimit) {
                fresh.push_back(std::move(entry.frame));
            } else {
                ++stale;
            }
        }
        entries.clear();
        return {std::move(fresh), stale};
    }

    // Drops the stale entries, then takes the oldest remaining frame.
    std::pair<std::optional<Frame>, int> popNext(double now) {
        int stale = 0;
        for (auto it = entries.begin(); it != entries.end();) {
            if (now - it->time > stalenessLimit) {
                it = entries.erase(it);
                ++stale;
            } else {
                ++it;
            }
        }
        if (entries.empty()) {
            return {std::nullopt, stale};
        }
        std::optional<Frame> next(std::move(entries.front().frame));
        entries.pop_front();
        return {std::move(next), stale};
    }

    bool empty() const { return entries.empty(); }
    std::size_t size() const { return entries.size(); }
    void clear() { entries.clear(); }

    std::deque<Entry> entries;
};

}  // namespace framewell
