// The colour grading on the capture engine: its stored form, and the live
// preview's look following it through debounced, generation-checked bakes.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "capture/engine/MacProColorGradingState.h"
#include "capture/preview/LUTPreviewHubPort.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "support/CanonicalLooks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace framewell {

struct ColorGradingTestAccess {
    using Baker = PreviewSessionStore::ProColorBaker;
    static void setBaker(PreviewSessionStore& store, Baker baker) { store.proColorBaker_ = std::move(baker); }
    static platform::SerialQueue& bakeQueue(PreviewSessionStore& store) { return *store.proColorBakeQueue_; }
};

namespace {

using namespace std::chrono_literals;
using Access = ColorGradingTestAccess;

// The look as the preview hub was last told to show it.
struct ShownLook {
    LUTCanonical look;
    float strength = 0;
};

// The preview hub as the engine reaches it: every look it is told to show.
class RecordingHub final : public LUTPreviewHubPort {
public:
    void submit(const platform::SampleBuffer&) override {}
    void registerTarget(const std::shared_ptr<LUTPreviewTarget>&) override {}
    void unregisterTarget(const LUTPreviewTarget*) override {}
    std::optional<LUTPreviewConfiguration> activeConfiguration() const override { return std::nullopt; }
    void setLUT(const LUTCanonical& look, float strength) override {
        std::lock_guard guard(lock);
        shown = ShownLook{look, strength};
        history.push_back(shown);
    }
    void clearLUT() override {
        std::lock_guard guard(lock);
        shown.reset();
        history.push_back(std::nullopt);
    }

    mutable std::mutex lock;
    std::optional<ShownLook> shown;
    std::vector<std::optional<ShownLook>> history;
};

// Looks told apart by `lift`.
LUTCanonical lookLifted(float lift) { return test::liftedLook(lift); }
const LUTCanonical& bakedLook() {
    static const LUTCanonical look = lookLifted(0.5F);
    return look;
}

MacProColorGradingState graded(double exposure) {
    MacProColorGradingState state;
    state.light = QJsonObject{{"exposure", exposure}};
    return state;
}

class ColorGradingSyncTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        LUTOutputSnapshotStore::shared().setSelection(std::nullopt);
        LUTPreviewHubPort::install(&hub);
        makeStore();
        Access::setBaker(*store, [this](const MacProColorGradingState& state,
                                        const std::optional<LUTOutputSelection>& selection, int dimension) {
            std::lock_guard guard(bakeLock);
            bakes.push_back({state, selection, dimension});
            return bakeResult;
        });
    }
    void TearDown() override {
        store.reset();
        LUTPreviewHubPort::install(nullptr);
        LUTOutputSnapshotStore::shared().setSelection(std::nullopt);
    }

    // Lets the bake queue and then the main queue finish what is due.
    void settle() {
        drain();
        Access::bakeQueue(*store).sync([] {});
        drain();
    }

    std::optional<ShownLook> shown() {
        std::lock_guard guard(hub.lock);
        return hub.shown;
    }

    struct Bake {
        MacProColorGradingState state;
        std::optional<LUTOutputSelection> selection;
        int dimension = 0;
    };
    std::mutex bakeLock;
    std::vector<Bake> bakes;
    std::optional<LUTCanonical> bakeResult = bakedLook();
    RecordingHub hub;
};

TEST_F(ColorGradingSyncTest, GradingIsStoredSanitisedAndLoadedWithTheEngine) {
    MacProColorGradingState state = graded(std::numeric_limits<double>::quiet_NaN());
    state.curves = QJsonObject{{"points", QJsonArray{0.0, std::numeric_limits<double>::infinity(), 1.0}}};
    state.masterEnabled = false;
    store->setProColorGrading(state);
    const auto stored = defaults.bytesValue(QString::fromLatin1(MacProColorGradingState::defaultsKey));
    ASSERT_TRUE(stored);
    const QJsonObject json = QJsonDocument::fromJson(*stored).object();
    EXPECT_EQ(json.value("masterEnabled"), QJsonValue(false));
    EXPECT_EQ(json.value("light").toObject().value("exposure"), QJsonValue(0.0));
    EXPECT_EQ(json.value("curves").toObject().value("points"), (QJsonArray{0.0, 0.0, 1.0}));

    makeStore();
    EXPECT_EQ(store->proColorGrading(), state.sanitized());
    EXPECT_FALSE(store->proColorHoldOriginal());

    // Nothing usable stored: the default grading.
    for (const QByteArray& junk : {QByteArray("{not json"), QByteArray("[1, 2]")}) {
        defaults.set(QString::fromLatin1(MacProColorGradingState::defaultsKey), junk);
        makeStore();
        EXPECT_EQ(store->proColorGrading(), MacProColorGradingState{});
    }
}

TEST_F(ColorGradingSyncTest, IdentityMeansMasterOffOrEverySectionEmptyOrSwitchedOff) {
    struct Case {
        const char* name;
        MacProColorGradingState state;
        bool identity;
    };
    MacProColorGradingState masterOff = graded(0.7);
    masterOff.masterEnabled = false;
    MacProColorGradingState switchedOff;
    switchedOff.effects = QJsonObject{{"enabled", false}, {"grain", 0.4}};
    MacProColorGradingState mixed = switchedOff;
    mixed.mixer = QJsonObject{{"enabled", true}, {"red", 0.1}};
    const std::vector<Case> cases = {
        {"default", MacProColorGradingState{}, true},
        {"master off over a grading", masterOff, true},
        {"switched-off section", switchedOff, true},
        {"one live section", mixed, false},
        {"exposure", graded(0.7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.state.isIdentity(), c.identity);
    }
    EXPECT_EQ(MacProColorGradingState::bakePreviewLUT(graded(1.0), std::nullopt, 17), std::nullopt)
        << "no grading model to bake with yet";
}

TEST_F(ColorGradingSyncTest, EditsWithinTheDebounceBakeOnceForTheLastState) {
    const LUTOutputSelection tealOrange{lookLifted(0.2F), 0.6F};
    LUTOutputSnapshotStore::shared().setSelection(tealOrange);
    store->setProColorGrading(graded(0.1));
    advance(10ms);
    store->setProColorGrading(graded(0.2));
    advance(20ms);
    store->setProColorGrading(graded(0.3));
    advance(39ms);
    settle();
    EXPECT_TRUE(bakes.empty()) << "still within the pause after the last edit";

    advance(1ms);
    settle();
    ASSERT_EQ(bakes.size(), 1U);
    EXPECT_EQ(bakes[0].state, graded(0.3));
    EXPECT_EQ(bakes[0].selection, tealOrange);
    EXPECT_EQ(bakes[0].dimension, 17);
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->look, bakedLook());
    EXPECT_FLOAT_EQ(shown()->strength, 0.6F);
}

TEST_F(ColorGradingSyncTest, EachOutcomePutsItsLookOnThePreview) {
    struct Case {
        const char* name;
        MacProColorGradingState state;
        bool hold;
        std::optional<LUTOutputSelection> selection;
        bool bakeYieldsLook;
        std::optional<LUTCanonical> look;  // none: no look shown
        float strength;
    };
    MacProColorGradingState masterOff = graded(0.5);
    masterOff.masterEnabled = false;
    const LUTCanonical filmLook = lookLifted(0.1F);
    const LUTCanonical earlier = lookLifted(0.3F);
    const LUTOutputSelection film{filmLook, 0.6F};
    const std::vector<Case> cases = {
        {"master off with a look at 0.6", masterOff, false, film, true, filmLook, 0.6F},
        {"identity without a look", MacProColorGradingState{}, false, std::nullopt, true, std::nullopt, 0},
        {"hold over a grading and a look", graded(0.5), true, film, true, std::nullopt, 0},
        {"grading baked over the look", graded(0.5), false, film, true, bakedLook(), 0.6F},
        {"grading without a look", graded(0.5), false, std::nullopt, true, bakedLook(), 1.0F},
        {"grading that bakes to nothing", graded(0.5), false, film, false, earlier, 0.3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.setLUT(earlier, 0.3F);
        LUTOutputSnapshotStore::shared().setSelection(c.selection);
        bakeResult = c.bakeYieldsLook ? std::optional(bakedLook()) : std::nullopt;
        store->setProColorGrading(c.state);
        store->setProColorHoldOriginal(c.hold);
        settle();
        const auto now = shown();
        if (!c.look) {
            EXPECT_FALSE(now);
            continue;
        }
        ASSERT_TRUE(now);
        EXPECT_EQ(now->look, *c.look);
        EXPECT_FLOAT_EQ(now->strength, c.strength);
    }
}

TEST_F(ColorGradingSyncTest, HoldWhileABakeRunsWinsAndTheOlderBakeIsDiscarded) {
    std::promise<void> bakeStarted;
    std::promise<void> releaseBake;
    std::shared_future<void> release = releaseBake.get_future().share();
    Access::setBaker(*store, [&bakeStarted, release](const MacProColorGradingState&,
                                                     const std::optional<LUTOutputSelection>&, int) {
        bakeStarted.set_value();
        release.wait();
        return std::optional(bakedLook());
    });
    hub.setLUT(lookLifted(0.1F), 0.8F);
    const std::size_t before = hub.history.size();

    store->setProColorGrading(graded(0.4));
    advance(40ms);
    bakeStarted.get_future().wait();  // the bake is under way on its queue
    store->setProColorHoldOriginal(true);
    releaseBake.set_value();
    settle();

    EXPECT_FALSE(shown());
    const auto seen = hub.history;
    ASSERT_GT(seen.size(), before);
    for (std::size_t i = before; i < seen.size(); ++i) {
        EXPECT_FALSE(seen[i] && seen[i]->look == bakedLook()) << "the older bake never reached the preview";
    }

    // Releasing the hold brings the grading back (its bake runs again).
    const LUTCanonical bakedAgain = lookLifted(0.6F);
    Access::setBaker(*store, [bakedAgain](const MacProColorGradingState&, const std::optional<LUTOutputSelection>&,
                                          int) { return std::optional(bakedAgain); });
    store->setProColorHoldOriginal(false);
    settle();
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->look, bakedAgain);
    EXPECT_FLOAT_EQ(shown()->strength, 1.0F);
}

}  // namespace
}  // namespace framewell
