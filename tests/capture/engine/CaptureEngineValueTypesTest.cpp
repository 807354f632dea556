#include "capture/engine/AudioDSPSnapshot.h"
#include "capture/engine/CaptureLateAudioBaselinePending.h"
#include "capture/engine/ExternalSourceLease.h"
#include "capture/engine/FrameAnalysisSource.h"
#include "capture/engine/LUTOutputFinalizationError.h"
#include "capture/engine/MovieFileRecordingPhase.h"
#include "capture/engine/PerformanceSuggestion.h"
#include "capture/engine/PhoneSourceCaptureAudioRouteState.h"

#include <QSet>

#include <gtest/gtest.h>

#include <unordered_set>

namespace framewell {
namespace {

TEST(LUTOutputFinalizationError, DescriptionTexts) {
    struct Case {
        LUTOutputFinalizationError error;
        const char* text;
    };
    const Case cases[] = {
        {LUTOutputFinalizationError::compositionFailed("no track"), "Output composition failed: no track"},
        {LUTOutputFinalizationError::exportFailed("disk full"), "Output export failed: disk full"},
        {LUTOutputFinalizationError::replacementFailed("exists"), "Output publication failed: exists"},
        {LUTOutputFinalizationError::metalUnavailable(), "GPU output processing is unavailable"},
        {LUTOutputFinalizationError::noVideoTrack(), "No video track was found in the recording"},
        {LUTOutputFinalizationError::lutRenderingFailed(), "LUT video processing failed"},
        {LUTOutputFinalizationError::exportSessionUnavailable(), "Output export session could not be created"},
        {LUTOutputFinalizationError::validationFailed(), "Output validation failed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.text));
    }
}

TEST(MovieFileRecordingPhase, EqualOnlyForTheSameCaseAndGeneration) {
    using P = MovieFileRecordingPhase;
    const P phases[] = {P::idle(),        P::starting(1),  P::starting(2),  P::stopRequested(1),
                        P::recording(1),  P::recording(2), P::finalizing(1)};
    for (std::size_t i = 0; i < std::size(phases); ++i) {
        for (std::size_t j = 0; j < std::size(phases); ++j) {
            EXPECT_EQ(phases[i] == phases[j], i == j) << i << " vs " << j;
        }
    }
    EXPECT_EQ(P(), P::idle());
}

TEST(PhoneSourceCaptureAudioRouteState, EqualOnlyWhenCaseAndDevicesMatch) {
    using K = PhoneSourceCaptureAudioRouteKind;
    const K kinds[] = {K::embedded("v1"), K::embedded("v2"), K::standalone("a1", "v1"), K::standalone("a2", "v1"),
                       K::disabled()};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        for (std::size_t j = 0; j < std::size(kinds); ++j) {
            EXPECT_EQ(kinds[i] == kinds[j], i == j) << i << " vs " << j;
        }
    }
    const PhoneSourceCaptureAudioRouteState state{K::embedded("v1"), "Card", true};
    EXPECT_EQ(state, (PhoneSourceCaptureAudioRouteState{K::embedded("v1"), "Card", true}));
    EXPECT_NE(state, (PhoneSourceCaptureAudioRouteState{K::embedded("v1"), "Card", false}));
}

TEST(ExternalSourceLease, EqualLeasesCollapseInHashedSets) {
    const QUuid owner = QUuid::createUuid();
    const ExternalSourceLease a{owner, 1};
    const ExternalSourceLease b{owner, 2};
    const ExternalSourceLease c{QUuid::createUuid(), 1};
    const std::unordered_set<ExternalSourceLease> stdSet{a, b, c, ExternalSourceLease{owner, 1}};
    const QSet<ExternalSourceLease> qtSet{a, b, c, ExternalSourceLease{owner, 1}};
    EXPECT_EQ(stdSet.size(), 3u);
    EXPECT_EQ(qtSet.size(), 3);
}

TEST(FrameAnalysisSourceLease, IdentityNamesTheSourceNotTheOutput) {
    const ExternalSourceLease external{QUuid::createUuid(), 4};
    const auto videoLease = FrameAnalysisSourceLease::local({{11, 3}, 9});
    const auto otherOutputLease = FrameAnalysisSourceLease::local({{22, 3}, 9});

    EXPECT_NE(videoLease, otherOutputLease);
    EXPECT_EQ(videoLease.identity(), otherOutputLease.identity());
    EXPECT_EQ(videoLease.identity(), FrameAnalysisSourceIdentity::local(3, 9));
    EXPECT_NE(videoLease.identity(), FrameAnalysisSourceIdentity::local(4, 9));
    EXPECT_EQ(FrameAnalysisSourceLease::external(external).identity(), FrameAnalysisSourceIdentity::external(external));
    EXPECT_NE(FrameAnalysisSourceIdentity::external(external), FrameAnalysisSourceIdentity::local(4, 0));
}

}  // namespace
}  // namespace framewell
