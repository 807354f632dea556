#include "enhance/enhancement/InlineJobTarget.h"

#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace framewell {

struct InlineJobTarget::Slot {
    std::uint32_t generation = 0;
    std::weak_ptr<void> owner;
    Dispatch dispatch = nullptr;
};

struct InlineJobTarget::Job {
    Slot* slot;
    std::uint32_t generation;
    std::uint32_t tag;

    void operator()() const;
};

// Slots live as long as the process, so a job that outlives its owner
// still finds a slot to check.
struct InlineJobTarget::Table {
    std::mutex lock;
    std::vector<Slot*> idle;
};

InlineJobTarget::Table& InlineJobTarget::table() {
    static auto* table = new Table;
    return *table;
}

InlineJobTarget::InlineJobTarget(std::weak_ptr<void> owner, Dispatch dispatch) {
    Table& registry = table();
    const std::lock_guard guard(registry.lock);
    if (registry.idle.empty()) {
        slot_ = new Slot;
    } else {
        slot_ = registry.idle.back();
        registry.idle.pop_back();
    }
    generation_ = ++slot_->generation;
    slot_->owner = std::move(owner);
    slot_->dispatch = dispatch;
}

InlineJobTarget::~InlineJobTarget() {
    std::weak_ptr<void> released;
    Table& registry = table();
    const std::lock_guard guard(registry.lock);
    ++slot_->generation;  // jobs made so far find the slot no longer theirs
    released = std::exchange(slot_->owner, {});
    slot_->dispatch = nullptr;
    registry.idle.push_back(slot_);
}

std::function<void()> InlineJobTarget::job(std::uint32_t tag) const {
    static_assert(std::is_trivially_copyable_v<Job> && sizeof(Job) <= 2 * sizeof(void*),
                  "a job must fit a std::function's inline storage");
    return Job{slot_, generation_, tag};
}

void InlineJobTarget::Job::operator()() const {
    std::shared_ptr<void> owner;
    Dispatch dispatch = nullptr;
    {
        Table& registry = table();
        const std::lock_guard guard(registry.lock);
        if (slot->generation != generation) {
            return;
        }
        owner = slot->owner.lock();
        dispatch = slot->dispatch;
    }
    if (owner && dispatch != nullptr) {
        dispatch(owner, tag);
    }
}

}  // namespace framewell
