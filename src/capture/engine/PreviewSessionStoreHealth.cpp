// The engine's own health: the monitor's render-clock watchdog on the
// one-second game-session tick, and the system monitor that samples process
// load, memory and temperature every three seconds and switches optional work
// off under sustained load or memory pressure. Preview, audio and recording
// are never switched off here.

#include "capture/engine/PreviewSessionStore.h"

#include "capture/engine/EngineOptionalFeatureSwitches.h"
#include "platform/MainThread.h"
#include "platform/ProcMemoryPressure.h"
#include "platform/ProcStatProcessLoad.h"
#include "platform/SysfsThermalState.h"
#include "platform/SystemInfo.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace framewell {

namespace {

const QString audioCategory = QStringLiteral("Audio");
const QString systemCategory = QStringLiteral("System");

// The watchdog's timing, in seconds of the monotonic clock.
constexpr double renderRecoveryCooldownSeconds = 8.0;
constexpr double renderRecentScheduleSeconds = 1.0;
constexpr double renderPlaybackSettleSeconds = 2.0;
constexpr double renderStallSeconds = 3.0;

constexpr auto sysMonitorInterval = std::chrono::seconds(3);
// Samples above the threshold before each switch-off.
constexpr int highCPUSamplesBeforeHighlightOff = 3;
constexpr int highCPUSamplesBeforeReplayOff = 5;
constexpr double bytesPerGiB = 1024.0 * 1024.0 * 1024.0;

QString thermalKey(platform::ThermalLevel level) {
    switch (level) {
    case platform::ThermalLevel::nominal: return QStringLiteral("thermal.normal");
    case platform::ThermalLevel::fair: return QStringLiteral("thermal.warm");
    case platform::ThermalLevel::serious: return QStringLiteral("thermal.hot");
    case platform::ThermalLevel::critical: return QStringLiteral("thermal.critical");
    }
    return QStringLiteral("thermal.unknown");
}

int healthLevel(double perCoreLoad, double memoryPercent, platform::ThermalLevel thermal) {
    const bool cool = thermal == platform::ThermalLevel::nominal || thermal == platform::ThermalLevel::fair;
    if (perCoreLoad < 30 && memoryPercent < 70 && cool) {
        return 0;
    }
    if (perCoreLoad < 60 && memoryPercent < 85 && cool) {
        return 1;
    }
    if (perCoreLoad < 80 && memoryPercent < 92 && thermal != platform::ThermalLevel::critical) {
        return 2;
    }
    return 3;
}

// Larger machines have headroom left at a higher share per processor.
double degradeThreshold(int processorCount) {
    return processorCount >= 8 ? 70.0 : 50.0;
}

// Printed to standard output, which the developer console shows; the
// published suggestion is what the user sees.
void printSmartDegrade(double perCoreLoad, const char* what) {
    const QByteArray line = QStringLiteral("[SmartDegrade] CPU %1%/core — auto-disabled %2\n")
                                .arg(QString::number(perCoreLoad, 'f', 0), QLatin1String(what))
                                .toUtf8();
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Samples read /proc and /sys, which may block for a moment on a busy
// machine; one queue for the process keeps that off the main thread and
// keeps samples in order.
platform::SerialQueue& PreviewSessionStore::sysMonitorQueue() {
    static platform::SerialQueue queue(QStringLiteral("ravik.capture.sysmonitor"));
    return queue;
}

PreviewSessionStore::SysMonitorTimer::~SysMonitorTimer() {
    item.cancel();
    // A sample in flight posts its result to the engine's scheduler; let it
    // do so while that scheduler is certain to exist. The posted step holds
    // the engine weakly and does nothing once the engine is gone.
    sysMonitorQueue().sync([] {});
}

void PreviewSessionStore::ensureHealthServices() {
    if (!services_.processLoad) {
        services_.processLoad = std::make_shared<platform::ProcStatProcessLoad>();
    }
    if (!services_.memoryPressure) {
        services_.memoryPressure = std::make_shared<platform::ProcMemoryPressure>();
    }
    if (!services_.thermalState) {
        services_.thermalState = std::make_shared<platform::SysfsThermalState>();
    }
    if (!services_.featureSwitches) {
        services_.featureSwitches = std::make_shared<EngineOptionalFeatureSwitches>(*replay_);
    }
    if (!services_.audioStateReporter) {
        services_.audioStateReporter = std::make_shared<StandInCaptureAudioStateReporter>();
    }
}

// ---- Capture audio state ----

void PreviewSessionStore::evaluateCaptureAudioState(double capturedSessionStart) {
    platform::assertMainThread();
    const QString sourceKind = QStringLiteral("capture_card");
    if (lifecycle_.sessionStartTime() != capturedSessionStart || telemetrySourceKind() != sourceKind) {
        return;
    }
    ensureHealthServices();
    // The card's own sound comes through the video input, without an audio
    // input of its own: that counts as attached too.
    const bool audioAttached = graph_.audioInput != nullptr || isEmbeddedAudio_;
    QString state;
    if (!isAudioPassthroughEnabled_) {
        state = QStringLiteral("muted_by_user");
    } else if (audioAttached && timing_.firstAudioFrameMonotonic > 0) {
        state = timing_.nonSilentAudioObserved ? QStringLiteral("ready") : QStringLiteral("silent_input");
    } else if (audioAttached) {
        state = QStringLiteral("start_failed");
    } else if (services_.captureBackend->authorizationStatus(platform::CaptureMediaType::audio) ==
               platform::CaptureAuthorizationStatus::authorized) {
        state = QStringLiteral("no_device");
    } else {
        state = QStringLiteral("permission_denied");
    }
    const std::int64_t elapsedMs =
        capturedSessionStart > 0 ? static_cast<std::int64_t>((now() - capturedSessionStart) * 1000) : 10'000;
    services_.audioStateReporter->reportCaptureAudioState(state, elapsedMs, sourceKind);
    if (state == QLatin1String("no_device") || state == QLatin1String("permission_denied") ||
        state == QLatin1String("start_failed")) {
        logWarning(audioCategory, QStringLiteral("采集卡声音未就绪：") + state);
    }
}

// ---- Render-clock watchdog ----

void PreviewSessionStore::checkAudioRenderClock() {
    platform::assertMainThread();
    {
        std::lock_guard lock(passthroughLock_);
        if (studioPrimaryMonitoring_) {
            return;  // the studio owns the monitor output
        }
    }
    if (!isAudioPassthroughEnabled_) {
        return;
    }
    const std::shared_ptr<PassthroughPlaybackGraph> graph = passthroughPlaybackGraph_;
    if (!graph) {
        startAudioPassthrough();
        return;
    }
    if (!graph->isEngineRunning()) {
        requestFullPassthroughRebuild();
        return;
    }

    const double nowSeconds = now();
    const bool hasPlayer = graph->hasPlayerNode();
    const bool playing = hasPlayer && graph->isPlayerPlaying();
    const std::optional<std::int64_t> renderSampleTime =
        hasPlayer ? graph->playerRenderSampleTime() : std::optional<std::int64_t>();

    bool due = false;
    {
        std::lock_guard lock(passthroughLock_);
        if (renderSampleTime && *renderSampleTime != passthroughLastRenderSampleTime_) {
            passthroughLastRenderSampleTime_ = *renderSampleTime;
            passthroughLastRenderProgressAt_ = nowSeconds;
        }
        // A recovery that never happened does not hold the next one back
        // (the monotonic clock may start near zero).
        const bool cooledDown = passthroughLastRecoveryAt_ <= 0 ||
                                nowSeconds - passthroughLastRecoveryAt_ >= renderRecoveryCooldownSeconds;
        const bool recentlyScheduled = passthroughLastScheduledAt_ > 0 &&
                                       nowSeconds - passthroughLastScheduledAt_ <= renderRecentScheduleSeconds;
        const bool playbackSettled = passthroughPlaybackStartedAt_ > 0 &&
                                     nowSeconds - passthroughPlaybackStartedAt_ >= renderPlaybackSettleSeconds;
        const bool renderStalled = passthroughLastRenderProgressAt_ > 0 &&
                                   nowSeconds - passthroughLastRenderProgressAt_ >= renderStallSeconds;
        due = cooledDown && hasPlayer && recentlyScheduled && playbackSettled && (!playing || renderStalled);
        if (!due) {
            return;
        }
        passthroughLastRecoveryAt_ = nowSeconds;
        passthroughReady_ = false;
        // The preroll and the output rate stay: the graph itself is kept.
        resetPassthroughPlayerProgressLocked();
    }
    // Only the player's queue is reset: rebuilding the whole graph would
    // reopen the output device and drop the monitor for far longer.
    graph->stopPlayer();
    graph->resetPlayer();
    {
        std::lock_guard lock(passthroughLock_);
        passthroughReady_ = true;
    }
    logWarning(audioCategory, QStringLiteral("[Audio Watchdog] live input continued but render clock stalled; reset "
                                             "player queue without rebuilding CoreAudio graph."));
    // The system's own log as well: Qt's default handler writes critical
    // messages to standard error, which the session's journal keeps.
    qCritical("[Audio Watchdog] render clock stalled; player queue reset without graph rebuild");
}

// ---- System monitor ----

std::pair<double, int> PreviewSessionStore::normalizedCPULoad() const {
    const int cores = std::max(services_.processLoad ? services_.processLoad->processorCount()
                                                     : platform::SystemInfo::current().processorCount,
                               1);
    const double load = std::min(std::max(systemCPUUsage_, 0.0) / cores, 100.0);
    return {load, cores};
}

void PreviewSessionStore::startSystemMonitor() {
    platform::assertMainThread();
    ensureHealthServices();
    publish(systemChipName_, hostProcessorName());
    const std::shared_ptr<platform::MemoryPressure> memory = services_.memoryPressure;
    const quint64 totalBytes = memory->read().totalBytes;
    publish(systemMemoryTotalGB_, static_cast<double>(totalBytes) / bytesPerGiB);

    takeSystemSample();
    sysMonitorTimer_.item.cancel();
    QPointer<PreviewSessionStore> weakSelf(this);
    sysMonitorTimer_.item = mainScheduler_.repeat(sysMonitorInterval, [weakSelf] {
        if (PreviewSessionStore* store = weakSelf.data()) {
            store->takeSystemSample();
        }
    });
}

void PreviewSessionStore::takeSystemSample() {
    // The queue sees only the readers (shared, so they outlive the engine if
    // need be) and the scheduler to answer on; never the engine itself.
    std::shared_ptr<platform::ProcessLoad> load = services_.processLoad;
    std::shared_ptr<platform::MemoryPressure> memory = services_.memoryPressure;
    std::shared_ptr<platform::ThermalState> thermal = services_.thermalState;
    platform::Scheduler* scheduler = &mainScheduler_;
    QPointer<PreviewSessionStore> weakSelf(this);
    sysMonitorQueue().async([load, memory, thermal, scheduler, weakSelf] {
        const int processors = std::max(load->processorCount(), 1);
        SystemSample sample;
        sample.cpuPercent = std::clamp(load->sampleCPUPercent(), 0.0, 100.0 * processors);
        const platform::MemoryReading reading = memory->read();
        if (reading.totalBytes > 0) {
            sample.memoryUsedGB = static_cast<double>(reading.usedBytes) / bytesPerGiB;
            sample.memoryUsagePercent =
                static_cast<double>(reading.usedBytes) / static_cast<double>(reading.totalBytes) * 100.0;
        }
        sample.memoryPressure = reading.level;
        sample.thermal = thermal->current();
        sample.perCoreLoad = sample.cpuPercent / processors;
        sample.healthLevel = healthLevel(sample.perCoreLoad, sample.memoryUsagePercent, sample.thermal);
        sample.degradeThreshold = degradeThreshold(processors);
        scheduler->post([weakSelf, sample] {
            if (PreviewSessionStore* store = weakSelf.data()) {
                store->applySystemSample(sample);
            }
        });
    });
}

void PreviewSessionStore::applySystemSample(const SystemSample& sample) {
    publish(systemCPUUsage_, sample.cpuPercent);
    publish(systemMemoryUsedGB_, sample.memoryUsedGB);
    publish(systemMemoryUsage_, sample.memoryUsagePercent);
    publish(systemThermalState_, text(thermalKey(sample.thermal)));
    publish(systemHealthLevel_, sample.healthLevel);

    // Linux has no memory-pressure event source for unprivileged processes
    // that fits a run loop, so the level is polled with each sample and a
    // change into warning or critical counts as one event.
    const platform::MemoryPressureLevel previousPressure =
        std::exchange(lastMemoryPressureLevel_, sample.memoryPressure);
    if (sample.memoryPressure != previousPressure && sample.memoryPressure != platform::MemoryPressureLevel::normal) {
        handleMemoryPressure(sample.memoryPressure);
    }

    if (!isRunning_) {
        highCPUCount_ = 0;
        return;
    }
    if (sample.perCoreLoad > sample.degradeThreshold) {
        ++highCPUCount_;
    } else {
        highCPUCount_ = std::max(highCPUCount_ - 1, 0);
    }
    OptionalFeatureSwitches& switches = *services_.featureSwitches;
    if (highCPUCount_ >= highCPUSamplesBeforeHighlightOff && settings_.isHighlightEnabled &&
        !hasAutoDisabledHighlight_) {
        publish(settings_.isHighlightEnabled, false);
        applyHighlightDetectionEnabled();
        hasAutoDisabledHighlight_ = true;
        publish(performanceSuggestion_, std::optional(PerformanceSuggestion::disableHighlight));
        printSmartDegrade(sample.perCoreLoad, "highlight detection");
    }
    if (highCPUCount_ >= highCPUSamplesBeforeReplayOff && switches.isReplayBuffering() && !hasAutoDisabledReplay_) {
        publish(settings_.isReplayEnabled, false);
        switches.applyReplayEnabled(false);
        hasAutoDisabledReplay_ = true;
        publish(performanceSuggestion_, std::optional(PerformanceSuggestion::disableReplay));
        printSmartDegrade(sample.perCoreLoad, "replay buffer");
    }
    if (highCPUCount_ == 0) {
        hasAutoDisabledHighlight_ = false;
        hasAutoDisabledReplay_ = false;
    }
}

void PreviewSessionStore::handleMemoryPressure(platform::MemoryPressureLevel level) {
    if (!isRunning_) {
        return;
    }
    OptionalFeatureSwitches& switches = *services_.featureSwitches;
    switch (level) {
    case platform::MemoryPressureLevel::normal:
        return;
    case platform::MemoryPressureLevel::warning:
        if (settings_.hlAIEnabled) {
            publish(settings_.hlAIEnabled, false);
            applyHighlightAIEnabled();
            hasAutoDisabledHighlight_ = true;
            publish(performanceSuggestion_, std::optional(PerformanceSuggestion::disableHighlight));
            logWarning(systemCategory, QStringLiteral("[Memory Pressure] warning — disabled optional OCR; "
                                                      "preview/audio/recording preserved"));
        }
        return;
    case platform::MemoryPressureLevel::critical:
        if (switches.isReplayBuffering()) {
            publish(settings_.isReplayEnabled, false);
            switches.applyReplayEnabled(false);
            hasAutoDisabledReplay_ = true;
            publish(performanceSuggestion_, std::optional(PerformanceSuggestion::disableReplay));
            logError(systemCategory, QStringLiteral("[Memory Pressure] critical — disabled replay buffer; "
                                                    "preview/audio/recording preserved"));
        }
        return;
    }
}

}  // namespace framewell
