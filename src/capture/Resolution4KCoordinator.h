#pragma once

#include "capture/Resolution4KEngineHooks.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace framewell {

class FileLogger;
namespace platform {
class UserDefaults;
}

// Moves a capture card from its safe format to 3840x2160 at 30 fps (and on to
// 60 fps), and declares the upgrade done only after measuring that full-size
// frames arrive at a healthy rate. A hung, failed or non-delivering switch
// rolls the card back to its last-known-good format, which is measured too.
//
// Main thread only. Every delay, time-out and poll runs through the
// Scheduler; each deferred step carries the attempt generation it was
// scheduled under and does nothing once the attempt has moved on. Switch
// completions may arrive on any thread and hop to the scheduler first.
class Resolution4KCoordinator final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* enabledKey = "fourKExperimentEnabled";

    class UpgradeState {
    public:
        enum class Kind { idle, probing, upgraded, rolledBack, failed, unsupported };

        static UpgradeState idle() { return UpgradeState(Kind::idle); }
        static UpgradeState probing() { return UpgradeState(Kind::probing); }
        static UpgradeState upgraded(std::int32_t width, std::int32_t height) {
            UpgradeState s(Kind::upgraded);
            s.width_ = width;
            s.height_ = height;
            return s;
        }
        static UpgradeState rolledBack(QString reason) { return withReason(Kind::rolledBack, std::move(reason)); }
        static UpgradeState failed(QString reason) { return withReason(Kind::failed, std::move(reason)); }
        static UpgradeState unsupported() { return UpgradeState(Kind::unsupported); }

        Kind kind() const { return kind_; }
        // Payload of `upgraded` (0 otherwise).
        std::int32_t width() const { return width_; }
        std::int32_t height() const { return height_; }
        // Payload of `rolledBack` and `failed` (empty otherwise).
        const QString& reason() const { return reason_; }
        // The text key shown for this state.
        QString statusTextKey() const;

        friend bool operator==(const UpgradeState&, const UpgradeState&) = default;

    private:
        explicit UpgradeState(Kind kind) : kind_(kind) {}
        static UpgradeState withReason(Kind kind, QString reason) {
            UpgradeState s(kind);
            s.reason_ = std::move(reason);
            return s;
        }
        Kind kind_ = Kind::idle;
        std::int32_t width_ = 0;
        std::int32_t height_ = 0;
        QString reason_;
    };

    // Timing, public so the engine and tests can read them.
    std::chrono::milliseconds verifyDelay{1000};
    std::chrono::milliseconds deliveryVerificationTimeout{12000};
    std::chrono::milliseconds fourKThirtyRestoreVerificationTimeout{20000};
    std::chrono::milliseconds rollbackDeliveryVerificationTimeout{8000};
    std::chrono::milliseconds deliveryVerificationPollInterval{750};
    std::chrono::milliseconds sixtyFPSSettleDelay{2000};
    std::chrono::milliseconds formatSwitchTimeout{8000};
    std::chrono::milliseconds sav2503FormatSwitchTimeout{15000};
    std::chrono::milliseconds sixtyFPSSwitchTimeout{15000};
    std::int32_t fourKMinWidth = 3840;
    std::int32_t fourKMinHeight = 2160;
    double minFourKThirtyDeliveryFPS = 27.0;

    Resolution4KCoordinator(platform::UserDefaults& defaults, FileLogger& logger,
                            platform::Scheduler& scheduler = platform::Scheduler::main(), QObject* parent = nullptr);
    ~Resolution4KCoordinator() override;

    // Published state; every assignment emits changed(), also an equal one.
    const UpgradeState& state() const { return state_; }
    int verifiedFPS() const { return verifiedFPS_; }
    bool isTryingSixtyFPS() const { return isTryingSixtyFPS_; }
    const std::optional<QString>& sixtyFPSFailureReason() const { return sixtyFPSFailureReason_; }
    bool canTrySixtyFPS() const { return canTrySixtyFPS_; }
    bool enabled() const { return enabled_; }

    // Stores the value and reports the change (onEnabledByUser /
    // onDisabledByUser + reset) unless suppressEnabledSideEffects is set.
    void setEnabled(bool enabled);
    // Sets `enabled` without storing or reporting it; false also resets.
    void setEnabledSilently(bool enabled);
    bool suppressEnabledSideEffects = false;
    std::function<void()> onEnabledByUser;
    std::function<void()> onDisabledByUser;

    // Begins a 4K30 attempt on `device` (nothing for a device that is not
    // an external capture card, or while an attempt is running).
    void start(const FourKCaptureDevice& device, bool isExternalCaptureCard, const FourKChipFacts& chip,
               bool explicitRequest, Resolution4KEngineHooks hooks);
    // The user's request for the 60 fps stage after a verified 4K30.
    void trySixtyFPS(const FourKCaptureDevice& device, Resolution4KEngineHooks hooks);
    // Forgets the current attempt; its pending steps become no-ops.
    void reset();

    QString statusText() const { return state_.statusTextKey(); }

    // Identity of the current attempt (diagnostics and tests).
    std::uint64_t attemptGeneration() const { return attemptGeneration_; }

    // The 4K-class format (>= 3840x2160) supporting `frameRate` within
    // 0.1 fps that fits it best, and the rate to run it at.
    static std::optional<std::pair<FourKCaptureFormat, double>> bestFourKFormat(const FourKCaptureDevice& device,
                                                                                 double frameRate);
    // The highest rate at most 60 that one of the format's ranges supports.
    static std::optional<double> usableFrameRate(const FourKCaptureFormat& format);
    // Up to two distinct rates (at least 0.5 fps apart) to roll back at.
    static std::vector<double> rollbackFrameRateCandidates(std::optional<double> lastKnownGoodFPS,
                                                           const FourKCaptureFormat& format);

signals:
    void changed();

private:
    using Step = void (Resolution4KCoordinator::*)(std::uint64_t generation);
    void schedule(platform::DeferredWork& slot, platform::Duration delay, Step step);
    void requestSwitch(const FourKCaptureFormat& format, double rate,
                       std::function<void(Resolution4KCoordinator&, std::uint64_t, bool)> onCompletion);

    void publishState(UpgradeState state);
    void publishVerifiedFPS(int fps);
    void publishTryingSixty(bool trying);
    void publishSixtyFailure(std::optional<QString> reason);
    void publishCanTrySixty(bool can);
    void log(const char* level, const QString& message);

    // 4K30
    void handleFormatSwitchTimeout(std::uint64_t generation);
    void handleFormatSwitchCompletion(std::uint64_t generation, const QString& deviceID, bool success);
    void beginDeliveryVerification();
    void pollDeliveryVerification(std::uint64_t generation);
    // 60 fps
    void beginSixtyFPSStage();
    void probeSixtyFPS(std::uint64_t generation);
    void handleSixtyFPSSwitchTimeout(std::uint64_t generation);
    void handleSixtyFPSSwitchCompletion(std::uint64_t generation, bool success);
    void pollSixtyFPSVerification(std::uint64_t generation);
    void restoreVerifiedFourKThirty(const QString& reason);
    void handleRestoreCompletion(std::uint64_t generation, bool success);
    void pollRestoreVerification(std::uint64_t generation);
    // Rollback
    void rollBack(const QString& reason);
    void tryRollbackCandidate(std::size_t index);
    void handleRollbackSwitchCompletion(std::uint64_t generation, std::size_t index, bool success);
    void pollRollbackVerification(std::uint64_t generation);
    void finishRollback(bool verified);

    bool passesFourKThirty(const FourKVerificationReport& report) const;
    platform::MonotonicTime now() const { return scheduler_.clock().monotonicNow(); }

    platform::UserDefaults& defaults_;
    FileLogger& logger_;
    platform::Scheduler& scheduler_;

    UpgradeState state_ = UpgradeState::idle();
    int verifiedFPS_ = 0;
    bool isTryingSixtyFPS_ = false;
    std::optional<QString> sixtyFPSFailureReason_;
    bool canTrySixtyFPS_ = false;
    bool enabled_ = false;

    std::optional<FourKCaptureFormat> lastKnownGoodFormat_;
    std::optional<double> lastKnownGoodFPS_;
    platform::DeferredWork verifyWorkItem_;
    platform::DeferredWork formatSwitchTimeoutWorkItem_;
    platform::DeferredWork sixtyFPSWorkItem_;
    std::optional<std::uint64_t> sixtyFPSTimedOutGeneration_;
    std::uint64_t attemptGeneration_ = 0;
    std::optional<QString> activeAttemptDeviceID_;
    std::optional<std::uint64_t> timedOutFormatCompletionGeneration_;
    std::optional<std::uint64_t> timedOutFormatRecoveryGeneration_;

    // The attempt in flight.
    Resolution4KEngineHooks hooks_;
    FourKCaptureDevice device_;
    FourKChipFacts chip_;
    std::chrono::milliseconds armedSwitchTimeout_{0};
    platform::MonotonicTime deadline_{};
    // The verified 4K30 format and rate a failed 60 fps stage returns to,
    // and the 60 fps target.
    std::optional<std::pair<FourKCaptureFormat, double>> fourKThirty_;
    std::optional<std::pair<FourKCaptureFormat, double>> fourKSixty_;
    // Rollback in flight.
    QString rollbackReason_;
    std::vector<double> rollbackCandidates_;
    std::size_t rollbackIndex_ = 0;
};

}  // namespace framewell
