// Which outcomes of recordings, replay saves and the start-up recovery the
// main window hears of, and that each is news once.

#include "RecordingSnapshots.h"

#include "app/L10nManager.h"
#include "platform/UserDefaults.h"
#include "ui/main-window/CaptureOutcomeToasts.h"

#include <gtest/gtest.h>

#include <vector>

namespace framewell::test {
namespace {

const QString folder = QStringLiteral("/media/user/Videos/MOV");
const QString planned = folder + QStringLiteral("/RV-Video-20260101-120000-ABCD1234.mp4");
const QString replay = folder + QStringLiteral("/RV-Replay-20260101-120500-EF01.mp4");

class CaptureOutcomeToastsTest : public ::testing::Test {
protected:
    // Feeds the snapshots in order, collecting every toast.
    std::vector<CaptureOutcomeToast> run(const CaptureOutcomeSnapshot& initial,
                                         const std::vector<CaptureOutcomeSnapshot>& steps) {
        CaptureOutcomeToasts outcomes(l10n, initial);
        std::vector<CaptureOutcomeToast> shown;
        for (const CaptureOutcomeSnapshot& step : steps) {
            for (CaptureOutcomeToast& toast : outcomes.update(step).toasts) {
                shown.push_back(std::move(toast));
            }
        }
        return shown;
    }
    // Feeds the snapshots in order, collecting every recording end.
    std::vector<RecordingEnd> ends(const CaptureOutcomeSnapshot& initial, const std::vector<CaptureOutcomeSnapshot>& steps) {
        CaptureOutcomeToasts outcomes(l10n, initial);
        std::vector<RecordingEnd> ended;
        for (const CaptureOutcomeSnapshot& step : steps) {
            if (auto end = outcomes.update(step).recordingEnded) {
                ended.push_back(std::move(*end));
            }
        }
        return ended;
    }
    static CaptureOutcomeSnapshot recording(std::optional<QString> url = std::nullopt, QString error = {}) {
        return recordingSnapshot(planned, std::move(url), std::move(error));
    }
    static CaptureOutcomeSnapshot ended(CaptureOutcomeSnapshot state) { return endedSnapshot(std::move(state)); }
    QString text(const char* key, const QVariantList& values = {}) const {
        return l10n.localized(QString::fromLatin1(key), values);
    }

    platform::UserDefaults defaults;
    L10nManager l10n{defaults};
};

TEST_F(CaptureOutcomeToastsTest, RecordingEndsAreNewsOnceWhenTheRecordingIsOver) {
    const QString numbered = folder + QStringLiteral("/RV-Video-20260101-120000-ABCD1234 2.mp4");
    const QString cut = QStringLiteral("interrupted after 3 MB");
    struct Case {
        const char* name;
        std::vector<CaptureOutcomeSnapshot> steps;
        std::vector<RecordingEnd> expected;
    };
    const std::vector<Case> cases = {
        {"published",
         {recording(), recording(planned), ended(recording(planned)), ended(recording(planned))},
         {{planned, {}, false}}},
        {"published under a numbered name", {recording(), recording(numbered), ended(recording(numbered))},
         {{numbered, {}, false}}},
        {"published after an interruption", {recording(), recording(planned), ended(recording(planned, cut))},
         {{planned, cut, false}}},
        {"the writer failed", {recording(), ended(recording(std::nullopt, QStringLiteral("encoding failed")))},
         {{std::nullopt, QStringLiteral("encoding failed"), false}}},
        {"stopped without a file or an error", {recording(), ended(recording())}, {{std::nullopt, {}, false}}},
        {"a change while recording is no end", {recording(), recording(std::nullopt, QStringLiteral("passing error"))},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ends(CaptureOutcomeSnapshot{}, c.steps), c.expected);
        EXPECT_TRUE(run(CaptureOutcomeSnapshot{}, c.steps).empty());  // the window's recording report tells it
    }
}

TEST_F(CaptureOutcomeToastsTest, AnEarlierRecordingsFileIsNotNewsAgain) {
    CaptureOutcomeSnapshot before = ended(recording(planned));
    // The next recording fails: the file published last time stays the latest.
    CaptureOutcomeSnapshot next = recording(planned);
    next.lastRecordingPath = folder + QStringLiteral("/RV-Video-20260101-130000-FFFF0000.mp4");
    CaptureOutcomeSnapshot failed = ended(next);
    failed.lastError = QStringLiteral("the file could not be written");
    EXPECT_EQ(ends(before, {next, failed}),
              (std::vector<RecordingEnd>{{std::nullopt, QStringLiteral("the file could not be written"), false}}));
}

TEST_F(CaptureOutcomeToastsTest, PublicationFailureNamesWhereTheFileStaysAndMarksTheEndAsTold) {
    CaptureOutcomeToasts outcomes(l10n, CaptureOutcomeSnapshot{});
    EXPECT_TRUE(outcomes.update(recording()).toasts.empty());
    const QString raw = QStringLiteral("/data/RavikFramewell/OutputStaging/raw-1.mp4");
    const CaptureOutcomeToast toast = outcomes.publicationFailed(raw, QStringLiteral("permission denied"));
    EXPECT_EQ(toast.text, text("toast.recording_publication_failed",
                               {QStringLiteral("permission denied"), QStringLiteral("/data/RavikFramewell/OutputStaging")}));
    EXPECT_EQ(toast.revealPath, raw);
    // The recording then ends with the same error: already said.
    EXPECT_EQ(outcomes.update(ended(recording(std::nullopt, QStringLiteral("permission denied")))).recordingEnded,
              (RecordingEnd{std::nullopt, QStringLiteral("permission denied"), true}));
    // The next recording's own failure is not marked.
    EXPECT_FALSE(outcomes.update(recording()).recordingEnded.has_value());
    EXPECT_EQ(outcomes.update(ended(recording(std::nullopt, QStringLiteral("x")))).recordingEnded,
              (RecordingEnd{std::nullopt, QStringLiteral("x"), false}));
}

TEST_F(CaptureOutcomeToastsTest, ReplayRefusalsAndRecoveryAreReportedOnEachChangeAPublishedReplayIsNot) {
    CaptureOutcomeSnapshot idle;
    CaptureOutcomeSnapshot saved = idle;
    saved.lastRecordingURL = replay;  // told from the engine's saved flag instead
    CaptureOutcomeSnapshot refused = saved;
    refused.replaySaveFailureKey = QStringLiteral("toast.replay.no.data");
    CaptureOutcomeSnapshot cleared = refused;
    cleared.replaySaveFailureKey.reset();
    CaptureOutcomeSnapshot recovered = cleared;
    recovered.stagingRecoveryNotice = QStringLiteral("2 recovered");
    CaptureOutcomeSnapshot recordingWithReplay = recording(replay);  // a replay saved while recording
    recordingWithReplay.lastRecordingURL = folder + QStringLiteral("/RV-Replay-2.mp4");

    EXPECT_EQ(run(idle, {saved, saved, refused, refused, cleared, refused, recovered, recovered, recordingWithReplay}),
              (std::vector<CaptureOutcomeToast>{
                  {text("toast.replay.no.data"), {}},
                  {text("toast.replay.no.data"), {}},
                  {QStringLiteral("2 recovered"), {}},
              }));
}

TEST_F(CaptureOutcomeToastsTest, ASavedReplayIsToldByNameWithTheFileAndAFailureByItsReason) {
    const std::optional<ReplaySavedReport> report = CaptureOutcomeToasts::replaySaved(l10n, replay);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->toast,
              (CaptureOutcomeToast{text("toast.replay_saved_short") + QStringLiteral(" — RV-Replay-20260101-120500-EF01.mp4"),
                                   replay}));
    EXPECT_EQ(report->logLine, QStringLiteral("Replay saved: ") + replay);
    EXPECT_FALSE(CaptureOutcomeToasts::replaySaved(l10n, std::nullopt).has_value());

    EXPECT_EQ(CaptureOutcomeToasts::saveFailureMessage(l10n, QStringLiteral("toast.replay.no.data")),
              text("toast.replay.no.data"));
    EXPECT_EQ(CaptureOutcomeToasts::saveFailureMessage(l10n, std::nullopt), text("toast.save_failed"));
}

TEST_F(CaptureOutcomeToastsTest, OnlyARecoveryNoticeFromBeforeTheWindowIsStillNews) {
    CaptureOutcomeSnapshot before;
    before.lastRecordingURL = replay;
    before.replaySaveFailureKey = QStringLiteral("toast.save_failed");
    before.stagingRecoveryNotice = QStringLiteral("1 recovered");
    EXPECT_EQ(run(before, {before}), (std::vector<CaptureOutcomeToast>{{QStringLiteral("1 recovered"), {}}}));
}

}  // namespace
}  // namespace framewell::test
