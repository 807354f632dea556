// The engine's device list: lookups answer from it and open nothing; the
// listing runs off the main thread.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "platform/MainThread.h"
#include "platform/capture/SyntheticCaptureBackend.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace framewell {

struct DeviceCacheTestAccess {
    static void findAudioDevice(PreviewSessionStore& store, const QString& uniqueID,
                                std::function<void(std::shared_ptr<platform::CaptureDevice>)> found) {
        store.findAudioDevice(uniqueID, std::move(found));
    }
};

namespace {

using platform::CaptureMediaType;

// The synthetic backend, remembering every listing: its media type and
// whether it ran on the main thread.
class WatchedBackend final : public platform::CaptureBackend {
public:
    explicit WatchedBackend(std::shared_ptr<platform::SyntheticCaptureBackend> inner) : inner_(std::move(inner)) {}

    struct Listing {
        CaptureMediaType type;
        bool onMain;
    };

    std::vector<std::shared_ptr<platform::CaptureDevice>> devices(CaptureMediaType type) const override {
        record(type);
        return inner_->devices(type);
    }
    std::shared_ptr<platform::CaptureDevice> deviceWithUniqueID(const QString& uniqueID) const override {
        // Every lookup by id lists the video devices, which opens every node.
        record(CaptureMediaType::video);
        return inner_->deviceWithUniqueID(uniqueID);
    }
    std::shared_ptr<platform::CaptureSession> makeSession() const override { return inner_->makeSession(); }
    std::expected<std::shared_ptr<platform::CaptureDeviceInput>, platform::CaptureError> makeDeviceInput(
        const std::shared_ptr<platform::CaptureDevice>& device) const override {
        return inner_->makeDeviceInput(device);
    }

    std::vector<Listing> listings() const {
        std::lock_guard guard(lock_);
        return listings_;
    }

private:
    void record(CaptureMediaType type) const {
        std::lock_guard guard(lock_);
        listings_.push_back({type, platform::isMainThread()});
    }

    std::shared_ptr<platform::SyntheticCaptureBackend> inner_;
    mutable std::mutex lock_;
    mutable std::vector<Listing> listings_;
};

platform::CaptureFormatDescription oneFormat() {
    platform::CaptureFormatDescription format;
    format.fourCC = QStringLiteral("420v");
    format.width = 1920;
    format.height = 1080;
    format.frameRateRanges = {{60, 60, {1, 60}, {1, 60}}};
    return format;
}

class DeviceCacheTest : public test::EngineTestFixture {
protected:
    void makeWatchedStore() {
        watched = std::make_shared<WatchedBackend>(harness.backend);
        PreviewSessionStore::Services services = harness.services();
        services.captureBackend = watched;
        store = std::make_unique<PreviewSessionStore>(services);
    }
    std::size_t listingsOnMain() const {
        std::size_t count = 0;
        for (const auto& listing : watched->listings()) {
            count += listing.onMain ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<WatchedBackend> watched;
};

TEST_F(DeviceCacheTest, LookupsAnswerFromTheListingAndOpenNothingOnTheMainThread) {
    makeWatchedStore();
    const auto card = addCard(QStringLiteral("card-1"), {oneFormat()});

    // Nothing listed yet: no answer, and no device was opened to find one.
    EXPECT_EQ(store->captureDevice(card->uniqueID()), nullptr);
    EXPECT_TRUE(watched->listings().empty());

    bool listed = false;
    store->refreshCaptureDevices([&listed] { listed = true; });
    drain();
    ASSERT_TRUE(listed);
    EXPECT_EQ(store->captureDevice(card->uniqueID()), card);
    EXPECT_EQ(listingsOnMain(), 0u);

    // Lookups after the listing list nothing more.
    const std::size_t listings = watched->listings().size();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(store->captureDevice(card->uniqueID()), card);
    }
    EXPECT_EQ(watched->listings().size(), listings);

    // A device that went away is not handed out from the old list.
    card->disconnect();
    EXPECT_EQ(store->captureDevice(card->uniqueID()), nullptr);
}

TEST_F(DeviceCacheTest, AnAudioEndpointIsLookedUpAgainWithoutOpeningVideoNodes) {
    makeWatchedStore();
    addCard(QStringLiteral("card-1"), {oneFormat()});
    store->refreshCaptureDevices();
    drain();
    ASSERT_EQ(store->captureDevice(QStringLiteral("uac-1")), nullptr);

    // The card's audio endpoint is published late, as a UAC endpoint often is.
    const auto uac = addAudioDevice(QStringLiteral("uac-1"), QStringLiteral("USB Audio"));
    const std::size_t before = watched->listings().size();
    std::shared_ptr<platform::CaptureDevice> found;
    bool answered = false;
    DeviceCacheTestAccess::findAudioDevice(*store, uac->uniqueID(),
                                                 [&](std::shared_ptr<platform::CaptureDevice> device) {
                                                     answered = true;
                                                     found = std::move(device);
                                                 });
    drain();
    ASSERT_TRUE(answered);
    EXPECT_EQ(found, uac);
    EXPECT_EQ(store->captureDevice(uac->uniqueID()), uac);
    const auto listings = watched->listings();
    ASSERT_GT(listings.size(), before);
    for (std::size_t i = before; i < listings.size(); ++i) {
        EXPECT_EQ(listings[i].type, CaptureMediaType::audio);
        EXPECT_FALSE(listings[i].onMain);
    }
    // The video devices listed before are still known.
    EXPECT_NE(store->captureDevice(QStringLiteral("card-1")), nullptr);
}

}  // namespace
}  // namespace framewell
