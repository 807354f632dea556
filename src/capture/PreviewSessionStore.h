#pragma once

#include "app/diagnostics/CaptureDiagnosticRecorder.h"

#include <QJsonObject>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace framewell {

// The single-source capture engine. Stand-in until the capture engine is
// built: it owns the capture diagnostic recorder and answers the questions
// diagnostic reports ask, from state that tests can set.
class PreviewSessionStore : public QObject {
    Q_OBJECT
public:
    explicit PreviewSessionStore(QObject* parent = nullptr);

    static PreviewSessionStore& shared();

    bool isRunning() const { return isRunning_; }
    bool isAudioPassthroughEnabled() const { return isAudioPassthroughEnabled_; }

    // A live picture: running, and a recent frame at a known size and rate.
    bool hasFreshVideoSignal() const { return hasFreshVideoSignal_; }

    CaptureDiagnosticRecorder& captureDiagnostics() { return captureDiagnostics_; }
    const CaptureDiagnosticRecorder& captureDiagnostics() const { return captureDiagnostics_; }

    // The recorder's snapshot as the engine reports it: state "running" or
    // "not_running", mute and route unknown, and the audio passthrough switch
    // in its "audio" object.
    QJsonObject makeCaptureDiagnosticSnapshot() const;

    // Stand-in controls until the engine sets these itself.
    void setStandInState(bool isRunning, bool hasFreshVideoSignal, bool audioPassthroughEnabled);

    // Recording (stand-in: a flag and a stop that answers at once unless held).
    bool isRecording() const { return isRecording_; }
    // A recording file is open, also while `isRecording` is not yet published.
    bool isRecordingActive() const { return isRecordingActive_; }
    void stopRecording(std::function<void()> completion = {});

    std::optional<QString> lastError() const { return lastError_; }
    void setLastError(std::optional<QString> error);

    // Application termination: stops the session for the operation `operationID`
    // and answers, once the stop completed and the operation is still current,
    // whether the capture graph drained (not running, neither starting nor
    // stopping). The answer runs on the main thread.
    void stopForTermination(const QUuid& operationID, std::function<void(bool drained)> completion);
    // Forgets the operation when it is still the current one.
    void cancelTerminationOperation(const QUuid& operationID);
    std::optional<QUuid> terminationOperationID() const { return terminationOperationID_; }
    void setTerminationOperationID(const QUuid& operationID) { terminationOperationID_ = operationID; }
    bool isTerminationPending() const { return terminationOperationID_.has_value(); }

    // Window close: session work stops (stand-ins record that they ran).
    void resetCaptureUILeases();
    void stopAudioPassthrough(bool detachSampleDelegate, bool keepStudioMonitoringSuspended);
    void stopReplayBuffer();
    void endGameSession();
    void stopSession(std::function<void()> completion = {});
    int standInSessionStopCount() const { return sessionStopCount_; }

    // Stand-in controls: recording flags; holding the recording stop or the
    // termination stop keeps their answers until release...() is called.
    void setStandInRecording(bool isRecording, bool isRecordingActive);
    void setStandInHoldsStops(bool holdRecordingStop, bool holdTerminationStop);
    void releaseStandInRecordingStop();
    // Answers the held termination stop as the engine would (drained when the
    // session is not running).
    void releaseStandInTerminationStop();

signals:
    void changed();

private:
    bool isRunning_ = false;
    bool hasFreshVideoSignal_ = false;
    bool isAudioPassthroughEnabled_ = false;
    bool isRecording_ = false;
    bool isRecordingActive_ = false;
    std::optional<QString> lastError_;
    std::optional<QUuid> terminationOperationID_;
    bool holdRecordingStop_ = false;
    bool holdTerminationStop_ = false;
    std::function<void()> heldRecordingStop_;
    std::function<void()> heldTerminationStop_;
    int sessionStopCount_ = 0;
    CaptureDiagnosticRecorder captureDiagnostics_;
};

}  // namespace framewell
