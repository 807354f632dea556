#include "imaging/looks/LUTOutputEffectCache.h"

#include "support/CanonicalLooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace framewell {
namespace {

// Effects are built outside the cache's lock; threads that miss on the
// same look at once must still all end up with the one cached object, and
// the cache must hold it once.
TEST(LUTOutputEffectCacheConcurrencyTest, SimultaneousMissesOnOneLookShareOneEffect) {
    constexpr int threads = 8;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        LUTOutputEffectCache cache;
        // Each thread decodes its own, equal, copy of the look.
        std::vector<LUTCanonical> copies;
        for (int i = 0; i < threads; ++i) {
            copies.push_back(test::canonicalLook(64, [round](float r, float g, float b) {
                return LUTCanonical::Color{r, g * 0.5F + float(round) * 0.01F, b};
            }));
        }
        std::vector<std::shared_ptr<const LUTCoreImageEffect>> got(threads);
        std::atomic<int> ready{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&, i] {
                ready.fetch_add(1);
                while (ready.load() < threads) {
                    std::this_thread::yield();
                }
                got[std::size_t(i)] = cache.effect(copies[std::size_t(i)]);
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (const auto& effect : got) {
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(effect, got.front());
        }
        EXPECT_EQ(cache.size(), 1U);
        EXPECT_EQ(cache.effect(copies.front()), got.front());
    }
}

}  // namespace
}  // namespace framewell
