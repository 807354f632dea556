#include "platform/SelfUpdater.h"

#include <utility>

namespace framewell::platform {

namespace {

// No self-update framework exists for this build: nothing is ever checked
// or installed. Settings are remembered so a settings view reads back what
// it set.
class UnavailableSelfUpdater final : public SelfUpdater {
public:
    bool isAvailable() const override { return false; }
    void setDelegate(SelfUpdaterDelegate* delegate) override { delegate_ = delegate; }
    void start() override { started_ = true; }
    bool isStarted() const override { return started_; }
    void checkForUpdates() override {}
    void checkInBackground() override {}
    bool automaticallyChecks() const override { return automaticallyChecks_; }
    void setAutomaticallyChecks(bool on) override { automaticallyChecks_ = on; }
    bool automaticallyDownloads() const override { return automaticallyDownloads_; }
    void setAutomaticallyDownloads(bool on) override { automaticallyDownloads_ = on; }
    std::optional<QUrl> feedUrl() const override { return feedUrl_; }
    void setFeedUrl(std::optional<QUrl> url) override { feedUrl_ = std::move(url); }
    bool isUpdateInProgress() const override { return false; }

private:
    SelfUpdaterDelegate* delegate_ = nullptr;
    bool started_ = false;
    bool automaticallyChecks_ = false;
    bool automaticallyDownloads_ = false;
    std::optional<QUrl> feedUrl_;
};

}  // namespace

std::unique_ptr<SelfUpdater> SelfUpdater::createUnavailable() { return std::make_unique<UnavailableSelfUpdater>(); }

}  // namespace framewell::platform
