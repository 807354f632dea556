#include "enhance/looks/LUTPreviewHub.h"

#include "imaging/looks/LUTLiveFaceTracker.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/CanonicalLooks.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace framewell {
namespace {

const QString fxaaKey = QString::fromLatin1(LUTPreviewHub::fxaaKey);
const QString casKey = QString::fromLatin1(LUTPreviewHub::casKey);
const QString notice = QString::fromLatin1(LUTPreviewHub::colorStyleActiveNotification);
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A surface that keeps every configuration it applies, and, as the
// preview view does, ignores a publication older than one it applied.
class RecordingTarget final : public LUTPreviewTarget {
public:
    void apply(const std::optional<LUTPreviewConfiguration>& configuration, std::uint64_t publication) override {
        const std::lock_guard guard(lock);
        if (publication < newest) {
            return;
        }
        newest = publication;
        applied.push_back(configuration);
    }
    void enqueuePreviewSample(const platform::SampleBuffer&) override { ++samples; }

    std::optional<LUTPreviewConfiguration> last() const {
        const std::lock_guard guard(lock);
        return applied.empty() ? std::nullopt : applied.back();
    }

    mutable std::mutex lock;
    std::uint64_t newest = 0;
    std::vector<std::optional<LUTPreviewConfiguration>> applied;
    std::atomic<int> samples{0};
};

platform::SampleBuffer videoSample() {
    platform::SampleBuffer sample;
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, 64, 36);
    return sample;
}

class LUTPreviewHubTest : public ::testing::Test {
protected:
    // A hub over this test's settings, notices and kernel switches.
    std::unique_ptr<LUTPreviewHub> makeHub(LUTLiveFaceTracker* tracker = nullptr) {
        auto hub = std::make_unique<LUTPreviewHub>(LUTPreviewHub::Services{
            .defaults = defaults,
            .notifications = notifications,
            .faceTracker = tracker,
            .kernelAvailable =
                [this](std::string_view kernel) {
                    return kernel == "previewCAS" ? casKernel : kernel == "previewFXAA" ? fxaaKernel : false;
                },
        });
        return hub;
    }

    int noticesDuring(const std::function<void()>& work) {
        int count = 0;
        const auto observation =
            notifications.addObserver(notice, [&count](const platform::Notification&) { ++count; });
        work();
        return count;
    }

    platform::UserDefaults defaults;
    platform::NotificationCenter notifications;
    bool casKernel = true;
    bool fxaaKernel = true;
    test::ScopedEnv enhancementSwitch{LUTPreviewHub::killSwitchVariable};
};

struct RestoreCase {
    const char* name;
    std::optional<platform::DefaultsValue> storedCAS;
    std::optional<bool> storedFXAA;
    bool casKernel;
    bool fxaaKernel;
    float cas;
    bool fxaa;
    std::optional<platform::DefaultsValue> casAfter;
    std::optional<bool> fxaaAfter;
};

TEST_F(LUTPreviewHubTest, RestoreClampsTheStoredAmountAndSwitchesOffWhatCannotRun) {
    using V = platform::DefaultsValue;
    const RestoreCase cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, true, true, 0, false, std::nullopt, std::nullopt},
        {"above 1", V(2.0), std::nullopt, true, true, 1, false, V(2.0), false},
        {"negative", V(-1.0), std::nullopt, true, true, 0, false, V(-1.0), std::nullopt},
        {"a whole number", V(qint64{1}), std::nullopt, true, true, 1, false, V(qint64{1}), false},
        {"half", V(0.5), std::nullopt, true, true, 0.5F, false, V(0.5), false},
        {"CAS wins over FXAA", V(0.5), true, true, true, 0.5F, false, V(0.5), false},
        {"CAS kernel missing", V(0.5), true, false, true, 0, true, V(qint64{0}), true},
        {"FXAA alone", std::nullopt, true, true, true, 0, true, std::nullopt, true},
        {"FXAA kernel missing", std::nullopt, true, true, false, 0, false, std::nullopt, false},
        {"not a number", V(std::nan("")), std::nullopt, true, true, 0, false, V(std::nan("")), std::nullopt},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(casKey);
        defaults.remove(fxaaKey);
        if (c.storedCAS) {
            defaults.set(casKey, *c.storedCAS);
        }
        if (c.storedFXAA) {
            defaults.set(fxaaKey, *c.storedFXAA);
        }
        casKernel = c.casKernel;
        fxaaKernel = c.fxaaKernel;
        int notices = 0;
        std::unique_ptr<LUTPreviewHub> hub;
        notices = noticesDuring([&] { hub = makeHub(); });
        EXPECT_EQ(notices, 0);
        EXPECT_EQ(hub->casStrength(), c.cas);
        EXPECT_EQ(hub->fxaaEnabled(), c.fxaa);
        const std::optional<LUTPreviewConfiguration> active = hub->activeConfiguration();
        ASSERT_EQ(active.has_value(), c.cas > 0 || c.fxaa);
        if (active) {
            EXPECT_EQ(active->cas, c.cas);
            EXPECT_EQ(active->fxaa, c.fxaa);
            EXPECT_EQ(active->effect, nullptr);
            EXPECT_EQ(active->enhancementProfile, EnhancementProfile::defaultProfile());
        }
        const std::optional<platform::DefaultsValue> casAfter = defaults.value(casKey);
        ASSERT_EQ(casAfter.has_value(), c.casAfter.has_value());
        const bool storedNaN = casAfter && std::holds_alternative<double>(casAfter->value) &&
                               std::isnan(std::get<double>(casAfter->value));
        if (storedNaN) {
            EXPECT_TRUE(std::isnan(std::get<double>(c.casAfter->value)));
        } else if (casAfter) {
            EXPECT_EQ(*casAfter, *c.casAfter);
        }
        EXPECT_EQ(defaults.boolValue(fxaaKey), c.fxaaAfter);
    }
}

TEST_F(LUTPreviewHubTest, TheSettersRefuseBadAmountsAndWriteTheirSettings) {
    const auto hub = makeHub();
    for (const float refused : {1.5F, -0.1F, nan, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(hub->setCASStrength(refused));
        EXPECT_FALSE(defaults.contains(casKey));
    }

    ASSERT_TRUE(hub->setCASStrength(0.3F));
    EXPECT_EQ(defaults.value(casKey), platform::DefaultsValue(double(0.3F)));
    EXPECT_EQ(defaults.boolValue(fxaaKey), false);

    ASSERT_TRUE(hub->setFXAAEnabled(true));
    EXPECT_EQ(hub->casStrength(), 0.0F);
    EXPECT_EQ(defaults.value(casKey), platform::DefaultsValue(qint64{0})) << "written as the integer 0";
    EXPECT_EQ(defaults.boolValue(fxaaKey), true);

    ASSERT_TRUE(hub->setCASStrength(-0.0F));
    EXPECT_TRUE(hub->fxaaEnabled()) << "CAS 0 leaves FXAA as it was";

    casKernel = false;
    fxaaKernel = false;
    EXPECT_FALSE(hub->setCASStrength(0.5F));
    EXPECT_TRUE(hub->setCASStrength(0.0F)) << "switching off needs no kernel";
    EXPECT_TRUE(hub->setFXAAEnabled(false));
    EXPECT_FALSE(hub->setFXAAEnabled(true));
    EXPECT_FALSE(hub->fxaaEnabled());
    EXPECT_EQ(hub->activeConfiguration(), std::nullopt);
}

TEST_F(LUTPreviewHubTest, TheColourStyleNoticeFollowsSharpeningAndAntiAliasingUnlessEnhancementIsSwitchedOff) {
    const auto hub = makeHub();
    EXPECT_EQ(noticesDuring([&] { hub->setCASStrength(0.4F); }), 1);
    EXPECT_EQ(noticesDuring([&] { hub->setLUT(test::liftedLook(0.1F), 0.5F); }), 1);
    EXPECT_EQ(noticesDuring([&] { hub->setFXAAEnabled(true); }), 1);
    EXPECT_EQ(noticesDuring([&] { hub->setFXAAEnabled(false); }), 0) << "a look alone is no colour style";
    EXPECT_EQ(noticesDuring([&] { hub->clearLUT(); }), 0);
    {
        const test::ScopedEnv off(LUTPreviewHub::killSwitchVariable, "0");
        EXPECT_EQ(noticesDuring([&] { hub->setCASStrength(0.6F); }), 0);
        EXPECT_EQ(noticesDuring([&] { hub->setFXAAEnabled(true); }), 0);
    }
    const test::ScopedEnv other(LUTPreviewHub::killSwitchVariable, "00");
    EXPECT_EQ(noticesDuring([&] { hub->setCASStrength(0.2F); }), 1);
}

TEST_F(LUTPreviewHubTest, LookStrengthsAreClampedAndZeroStillCarriesTheEffect) {
    const auto hub = makeHub();
    const auto target = std::make_shared<RecordingTarget>();
    hub->registerTarget(target);
    const struct {
        float given;
        float kept;
    } cases[] = {{0.0F, 0.0F}, {nan, 0.0F}, {7.0F, 1.0F}, {-2.0F, 0.0F}, {0.25F, 0.25F}};
    const LUTCanonical look = test::liftedLook(0.2F);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        hub->setLUT(look, c.given);
        const std::optional<LUTPreviewConfiguration> active = hub->activeConfiguration();
        ASSERT_TRUE(active.has_value());
        EXPECT_NE(active->effect, nullptr);
        EXPECT_EQ(active->strength, c.kept);
        EXPECT_EQ(target->last()->effect, active->effect);
    }
    EXPECT_EQ(hub->effects().size(), 1U) << "an equal look reuses its effect";
    hub->clearLUT();
    EXPECT_EQ(hub->activeConfiguration(), std::nullopt);
    EXPECT_EQ(target->last(), std::nullopt);
}

TEST_F(LUTPreviewHubTest, FramesReachTheTargetsAndTheFaceTrackerOnlyWhileSomethingIsActive) {
    int detectionsQueued = 0;
    LUTLiveFaceTracker tracker([&detectionsQueued](LUTLiveFaceTracker::Job) { ++detectionsQueued; },
                               [] { return 100.0; }, [](const platform::PixelBuffer&) {
                                   return std::vector<LUTFaceRegion>{};
                               });
    const auto hub = makeHub(&tracker);
    const auto target = std::make_shared<RecordingTarget>();
    hub->registerTarget(target);
    hub->registerTarget(target);
    ASSERT_EQ(target->applied.size(), 2U);
    EXPECT_EQ(target->last(), std::nullopt) << "a new target hears of the active configuration at once";

    hub->submit(videoSample());
    EXPECT_EQ(target->samples, 0);
    EXPECT_EQ(detectionsQueued, 0);

    hub->setLUT(test::canonicalLook(16, [](float r, float g, float b) { return LUTCanonical::Color{r, g, b}; },
                                    u"live.beauty-soft"),
                0.8F);
    hub->submit(videoSample());
    EXPECT_EQ(target->samples, 1) << "registered twice, fed once";
    EXPECT_EQ(detectionsQueued, 1) << "skin smoothing switches face tracking on";

    hub->clearLUT();
    hub->submit(videoSample());
    EXPECT_EQ(target->samples, 1);
    EXPECT_EQ(detectionsQueued, 1);

    hub->unregisterTarget(target.get());
    hub->setCASStrength(0.5F);
    hub->submit(videoSample());
    EXPECT_EQ(target->samples, 1);
}

TEST_F(LUTPreviewHubTest, PreviewFiltersDisplaceTheEnhancementProfileUntilSwitchedOff) {
    const auto hub = makeHub();
    const EnhancementProfile enabled = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    ASSERT_TRUE(enabled.enabled);
    hub->setEnhancementProfile(enabled);
    EXPECT_EQ(hub->activeConfiguration()->enhancementProfile, enabled);

    hub->setFXAAEnabled(true);
    EXPECT_EQ(hub->activeConfiguration()->enhancementProfile, EnhancementProfile::defaultProfile());
    hub->setFXAAEnabled(false);
    EXPECT_EQ(hub->activeConfiguration()->enhancementProfile, enabled);
    hub->clearLUT();
    EXPECT_EQ(hub->activeConfiguration()->enhancementProfile, enabled) << "an enabled profile keeps it active";

    EnhancementProfile invalid = enabled;
    invalid.rotationQuarterTurns = 4;
    ASSERT_FALSE(invalid.isValid());
    hub->setEnhancementProfile(invalid);
    EXPECT_EQ(hub->activeConfiguration(), std::nullopt) << "replaced by the disabled default";
}

// Publications racing on several threads may reach a surface in any order;
// numbered, the surface keeps the newest, which is what the hub holds.
TEST_F(LUTPreviewHubTest, RacingPublicationsNeverLeaveATargetOnAnOlderConfiguration) {
    // No notices: they would be re-posted to a main thread this test lacks.
    const test::ScopedEnv quiet(LUTPreviewHub::killSwitchVariable, "0");
    const auto hub = makeHub();
    std::vector<std::shared_ptr<RecordingTarget>> targets;
    for (int i = 0; i < 3; ++i) {
        targets.push_back(std::make_shared<RecordingTarget>());
        hub->registerTarget(targets.back());
    }
    for (int round = 0; round < 40; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&hub, t, round] {
                for (int i = 0; i < 25; ++i) {
                    const float amount = float((t * 25 + i + round) % 100 + 1) / 100.0F;
                    hub->setCASStrength(amount);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        const std::optional<LUTPreviewConfiguration> held = hub->activeConfiguration();
        ASSERT_TRUE(held.has_value());
        for (const auto& target : targets) {
            ASSERT_TRUE(target->last().has_value());
            ASSERT_EQ(target->last()->cas, held->cas) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace framewell
