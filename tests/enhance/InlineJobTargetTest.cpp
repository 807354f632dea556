#include "enhance/enhancement/InlineJobTarget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace framewell {
namespace {

// An owner that records the tags its jobs brought, in a log that outlives it.
struct Owner {
    std::vector<std::uint32_t>* tags;

    static void dispatch(const std::shared_ptr<void>& owner, std::uint32_t tag) {
        static_cast<Owner*>(owner.get())->tags->push_back(tag);
    }
};

TEST(InlineJobTargetTest, AJobReachesItsOwnerOnlyWhileTheOwnerAndItsTargetLive) {
    struct Case {
        const char* name;
        bool releaseOwner;
        bool releaseTarget;
        bool reaches;
    };
    for (const Case& c : {Case{"both live", false, false, true}, Case{"owner gone", true, false, false},
                          Case{"target gone", false, true, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> seen;
        auto owner = std::make_shared<Owner>(Owner{&seen});
        auto target = std::make_unique<InlineJobTarget>(owner, &Owner::dispatch);
        const std::function<void()> first = target->job(7);
        const std::function<void()> second = target->job(0xFFFFFFFFU);
        if (c.releaseTarget) {
            target.reset();
        }
        if (c.releaseOwner) {
            owner.reset();
        }
        first();
        second();
        const std::vector<std::uint32_t> expected{7, 0xFFFFFFFFU};
        EXPECT_EQ(seen, c.reaches ? expected : std::vector<std::uint32_t>{});
    }
}

// Targets reuse the slots of those gone: a job made for an earlier owner
// never reaches the owner that has its slot now.
TEST(InlineJobTargetTest, AnEarlierOwnersJobDoesNotReachTheNextOwnerOfItsSlot) {
    std::vector<std::uint32_t> earlierTags;
    std::vector<std::uint32_t> laterTags;
    auto earlier = std::make_shared<Owner>(Owner{&earlierTags});
    auto target = std::make_unique<InlineJobTarget>(earlier, &Owner::dispatch);
    const std::function<void()> stale = target->job(1);
    target.reset();

    auto later = std::make_shared<Owner>(Owner{&laterTags});
    std::vector<std::unique_ptr<InlineJobTarget>> targets;
    for (int i = 0; i < 4; ++i) {
        targets.push_back(std::make_unique<InlineJobTarget>(later, &Owner::dispatch));
    }
    stale();
    EXPECT_TRUE(earlierTags.empty());
    EXPECT_TRUE(laterTags.empty());
    targets.front()->job(2)();
    EXPECT_EQ(laterTags, std::vector<std::uint32_t>{2});
}

}  // namespace
}  // namespace framewell
