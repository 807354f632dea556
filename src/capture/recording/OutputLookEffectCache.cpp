#include "capture/recording/OutputLookEffectCache.h"

namespace framewell {

std::expected<std::shared_ptr<const OutputLookEffect>, QString> OutputLookEffectCache::effect(
    const QString& canonical) {
    std::lock_guard guard(lock_);
    for (const auto& [key, kept] : effects_) {
        if (key == canonical) {
            return kept;
        }
    }
    if (!renderer_) {
        return std::unexpected(QStringLiteral("no look renderer"));
    }
    auto built = renderer_->makeEffect(canonical);
    if (!built) {
        return built;
    }
    if (!*built) {
        return std::unexpected(QStringLiteral("the look renderer gave no look"));
    }
    if (effects_.size() >= capacity) {
        effects_.pop_front();
    }
    effects_.emplace_back(canonical, *built);
    return *built;
}

std::size_t OutputLookEffectCache::size() const {
    std::lock_guard guard(lock_);
    return effects_.size();
}

}  // namespace framewell
