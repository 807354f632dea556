#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace framewell {

class L10nManager;
class PreviewSessionStore;

// What the capture engine publishes about finished work, read at one of
// its changes.
struct CaptureOutcomeSnapshot {
    bool recordingInProgress = false;  // a recording generation is live or finishing
    bool isReplayBuffering = false;
    std::optional<QString> lastRecordingURL;  // the latest published recording or saved replay
    QString lastRecordingPath;                 // where the latest recording is being published
    QString lastError;
    std::optional<QString> replaySaveFailureKey;
    std::optional<QString> stagingRecoveryNotice;

    static CaptureOutcomeSnapshot of(const PreviewSessionStore& store);
};

// A recording that is over: the file it published (none when it published
// nothing new), the engine's last error, and whether its failure was already
// told (the publication failure names where the file stays).
struct RecordingEnd {
    std::optional<QString> url;
    QString lastError;
    bool failureAlreadyTold = false;
    friend bool operator==(const RecordingEnd&, const RecordingEnd&) = default;
};

// A message for the main window; `revealPath` non-empty: the message offers
// to show that file in the file manager.
struct CaptureOutcomeToast {
    QString text;
    QString revealPath;
    friend bool operator==(const CaptureOutcomeToast&, const CaptureOutcomeToast&) = default;
};

// What the window tells of a saved replay: a toast naming the file that
// offers to show it, and a status-log line.
struct ReplaySavedReport {
    CaptureOutcomeToast toast;
    QString logLine;
};

// Turns the engine's published outcomes into the main window's news, each
// once: a replay save refused and files of an earlier run recovered as
// messages, and the end of a recording as a RecordingEnd for the window's
// recording report. A saved replay is told from the engine's saved flag
// (replaySaved()), not from the published file. A recording is judged when it is over (finished and
// published), so its published file and its last error are final. Files are
// named by their file name only. Main thread.
class CaptureOutcomeToasts {
public:
    // `initial`: what the engine had published before the window listened;
    // only a recovery notice of it is still news.
    CaptureOutcomeToasts(const L10nManager& l10n, const CaptureOutcomeSnapshot& initial);

    struct Outcomes {
        std::vector<CaptureOutcomeToast> toasts;
        std::optional<RecordingEnd> recordingEnded;
    };
    Outcomes update(const CaptureOutcomeSnapshot& now);
    // The engine could not publish the recording whose raw file is `raw`
    // (kept in its staging folder), for `reason`.
    CaptureOutcomeToast publicationFailed(const QString& raw, const QString& reason);

    // The report of a replay saved as `url`; none when the save published
    // no file.
    static std::optional<ReplaySavedReport> replaySaved(const L10nManager& l10n, const std::optional<QString>& url);
    // The message of a failed replay save: the engine's reason when it gave
    // one, else the general one.
    static QString saveFailureMessage(const L10nManager& l10n, const std::optional<QString>& replaySaveFailureKey);

private:
    bool isRecordingFile(const QString& url, const QString& publicationPath) const;

    const L10nManager& l10n_;
    CaptureOutcomeSnapshot last_;
    // The published file when the running recording began.
    std::optional<QString> urlAtRecordingStart_;
    bool recordingFailureShown_ = false;
};

}  // namespace framewell
