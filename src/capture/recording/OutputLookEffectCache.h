#pragma once

#include "capture/recording/OutputLookRenderer.h"

#include <QString>

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace framewell {

// The looks one export has built, so each LUT is read and prepared once per
// export however often the timeline returns to it. Holds at most `capacity`
// looks; the oldest goes first. A new cache per export means a LUT changed on
// disk between two exports is read afresh. Thread-safe: the whole lookup,
// including a build, runs under the cache's lock.
class OutputLookEffectCache {
public:
    static constexpr std::size_t capacity = 12;

    explicit OutputLookEffectCache(std::shared_ptr<const OutputLookRenderer> renderer)
        : renderer_(std::move(renderer)) {}

    std::expected<std::shared_ptr<const OutputLookEffect>, QString> effect(const QString& canonical);

    std::size_t size() const;

private:
    std::shared_ptr<const OutputLookRenderer> renderer_;
    mutable std::mutex lock_;
    std::deque<std::pair<QString, std::shared_ptr<const OutputLookEffect>>> effects_;
};

}  // namespace framewell
