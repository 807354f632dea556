#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace framewell {

// Work an object posts to a scheduler every frame, without allocating. A
// std::function (libstdc++) keeps a callable inline only when it is
// trivially copyable and at most two words, so a job cannot hold a weak
// pointer to its owner. Instead the owner claims a slot of a process-wide
// table for its lifetime; a job is the slot, the slot's generation when it
// was made and a tag. Run after the owner has gone (or its slot has gone to
// a later owner), a job does nothing; otherwise it calls the owner's
// dispatch function with the owner kept alive for the call. Slots are
// reused, never freed.
class InlineJobTarget {
public:
    using Dispatch = void (*)(const std::shared_ptr<void>& owner, std::uint32_t tag);

    InlineJobTarget(std::weak_ptr<void> owner, Dispatch dispatch);
    ~InlineJobTarget();
    InlineJobTarget(const InlineJobTarget&) = delete;
    InlineJobTarget& operator=(const InlineJobTarget&) = delete;

    // A job that dispatches `tag` to the owner; kept inline by std::function.
    std::function<void()> job(std::uint32_t tag) const;

private:
    struct Slot;
    struct Table;
    struct Job;
    static Table& table();

    Slot* slot_;
    std::uint32_t generation_;
};

}  // namespace framewell
