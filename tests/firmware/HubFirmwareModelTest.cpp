#include "firmware/HubFirmwareModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace framewell {
namespace {

class HubFirmwareModelTest : public ::testing::Test {
protected:
    void TearDown() override {
        HubFirmwareModel::setUpdateInProgressProbe({});
        while (HubFirmwareModel::writeInProgress()) {
            HubFirmwareModel::endWrite();
        }
    }
};

TEST_F(HubFirmwareModelTest, OneWriteAtATimeAndTheFlagFollowsIt) {
    EXPECT_FALSE(HubFirmwareModel::writeInProgress());
    ASSERT_TRUE(HubFirmwareModel::beginWrite());
    EXPECT_TRUE(HubFirmwareModel::writeInProgress());
    EXPECT_FALSE(HubFirmwareModel::beginWrite());
    EXPECT_TRUE(HubFirmwareModel::writeInProgress());
    HubFirmwareModel::endWrite();
    EXPECT_FALSE(HubFirmwareModel::writeInProgress());
    EXPECT_TRUE(HubFirmwareModel::beginWrite());
}

TEST_F(HubFirmwareModelTest, RefusesWhileAnApplicationUpdateIsInProgress) {
    bool updating = true;
    HubFirmwareModel::setUpdateInProgressProbe([&updating] { return updating; });
    EXPECT_FALSE(HubFirmwareModel::beginWrite());
    EXPECT_FALSE(HubFirmwareModel::writeInProgress()) << "a refused write must not leave the flag raised";

    updating = false;
    EXPECT_TRUE(HubFirmwareModel::beginWrite());
    EXPECT_TRUE(HubFirmwareModel::writeInProgress());
}

TEST_F(HubFirmwareModelTest, ProbeSeesTheFlagAlreadyRaised) {
    // An updater asked during beginWrite must already find the write flag
    // set, so the two sides cannot both go ahead.
    bool flagSeenByProbe = false;
    HubFirmwareModel::setUpdateInProgressProbe([&flagSeenByProbe] {
        flagSeenByProbe = HubFirmwareModel::writeInProgress();
        return false;
    });
    ASSERT_TRUE(HubFirmwareModel::beginWrite());
    EXPECT_TRUE(flagSeenByProbe);
}

TEST_F(HubFirmwareModelTest, ConcurrentClaimsGrantExactlyOneWrite) {
    std::atomic<int> granted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&granted] {
            if (HubFirmwareModel::beginWrite()) {
                ++granted;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(granted.load(), 1);
}

}  // namespace
}  // namespace framewell
