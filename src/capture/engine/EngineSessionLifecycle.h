#pragma once

#include "platform/SerialQueue.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace framewell {

// The single-source engine's session lifecycle state: the serial queue its
// start, stop, reset and queued format changes run on, the generation that
// tells a lifecycle step whether it is still current, the shell's
// termination operation, the session's start time, its connect attempt and
// the disconnect the window shows. Owned by PreviewSessionStore.
//
// Threads: main thread, except the queue and the generation, which the
// lifecycle queue's steps read.
class EngineSessionLifecycle {
public:
    EngineSessionLifecycle();
    EngineSessionLifecycle(const EngineSessionLifecycle&) = delete;
    EngineSessionLifecycle& operator=(const EngineSessionLifecycle&) = delete;

    // "com.ravik.capture.session-lifecycle"; lives as long as the engine.
    const std::shared_ptr<platform::SerialQueue>& queue() const { return queue_; }

    // -- generation: every start, stop and full reset moves it --
    std::uint64_t generation() const { return generation_.load(); }
    // Moves to the next generation and answers it.
    std::uint64_t advanceGeneration() { return ++generation_; }
    // No start, stop or reset has come after the step of `generation`.
    bool isCurrent(std::uint64_t generation) const { return generation_.load() == generation; }

    // -- the shell's termination stop --
    const std::optional<QUuid>& terminationOperationID() const { return terminationOperationID_; }
    void setTerminationOperationID(const QUuid& operationID) { terminationOperationID_ = operationID; }
    bool isTerminationPending() const { return terminationOperationID_.has_value(); }
    // Clears the termination operation when it is `operationID`.
    void clearTerminationOperation(const QUuid& operationID);

    // -- the session --
    // Monotonic media seconds of the session's start; 0: none.
    double sessionStartTime() const { return sessionStartTime_; }
    void setSessionStartTime(double startTime) { sessionStartTime_ = startTime; }
    // A session starts at `startTime`: a new connect attempt opens with it
    // and the session's end is reported again. Answers the attempt's id.
    QUuid beginSession(double startTime);
    // True once per session: its end is to be reported now.
    bool takeSessionEndedReport();

    // -- the connect attempt, closed by its first terminal report --
    const QUuid& connectAttemptID() const { return connectAttemptID_; }
    // An id for an attempt before any session starts.
    void renewConnectAttemptID() { connectAttemptID_ = QUuid::createUuid(); }
    // `attempt` is the latest one and has no terminal report yet.
    bool isConnectAttemptOpen(const QUuid& attempt) const;
    // Closes the open attempt; answers when it started, none when no attempt
    // is open.
    std::optional<double> closeConnectAttempt();

    // -- published: the window's disconnect banner --
    bool deviceDisconnected() const { return deviceDisconnected_; }
    const QString& disconnectedDeviceName() const { return disconnectedDeviceName_; }
    // Each answers whether the value changed.
    bool setDeviceDisconnected(bool disconnected);
    bool setDisconnectedDeviceName(const QString& name);

private:
    std::shared_ptr<platform::SerialQueue> queue_;
    std::atomic<std::uint64_t> generation_{0};
    std::optional<QUuid> terminationOperationID_;
    double sessionStartTime_ = 0;
    bool deviceDisconnected_ = false;
    QString disconnectedDeviceName_;
    QUuid connectAttemptID_;
    double connectAttemptStartedAt_ = 0;
    bool connectTerminalReported_ = false;
    bool sessionEndedTelemetrySent_ = false;
};

}  // namespace framewell
