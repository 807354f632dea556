#pragma once

#include "app/diagnostics/CaptureDiagnosticRecorder.h"

#include <QJsonObject>
#include <QObject>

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

signals:
    void changed();

private:
    bool isRunning_ = false;
    bool hasFreshVideoSignal_ = false;
    bool isAudioPassthroughEnabled_ = false;
    CaptureDiagnosticRecorder captureDiagnostics_;
};

}  // namespace framewell
