#pragma once

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/CaptureEngineHarness.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace framewell::test {

// A capture engine on the synthetic backend and virtual time, with its log
// readable. makeStore() builds the engine; script the backend first where
// construction should see it.
class EngineTestFixture : public ::testing::Test {
protected:
    PreviewSessionStore& makeStore() {
        store = harness.makeStore();
        return *store;
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> addCard(const QString& uniqueID,
                                                              std::vector<platform::CaptureFormatDescription> formats,
                                                              bool muxed = false) {
        return harness.addCard(uniqueID, std::move(formats), muxed);
    }
    std::shared_ptr<platform::SyntheticCaptureDevice> addAudioDevice(const QString& uniqueID, const QString& name) {
        return harness.addAudioDevice(uniqueID, name);
    }

    // Confirms `device` as the primary source, as the main window does when
    // the user picks it.
    void confirm(const std::shared_ptr<platform::CaptureDevice>& device) {
        store->setConfirmedPrimarySource(MacPrimarySourceIdentity::nativeCapture(device->uniqueID()));
    }

    // Runs what is due on the engine's queues and the main queue; no time passes.
    void drain() {
        if (store) {
            harness.drain(*store);
        } else {
            scheduler.runPending();
        }
    }
    // Moves virtual time forward, draining on the way.
    void advance(platform::Duration by) {
        drain();
        scheduler.advance(by);
        drain();
    }

    QStringList logLines() {
        log.flush();
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int countLines(const QString& fragment) {
        int n = 0;
        for (const QString& line : logLines()) {
            n += line.contains(fragment) ? 1 : 0;
        }
        return n;
    }

    TempDir temp;
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    ScopedMainScheduler mainScheduler{scheduler};
    QString logPath = temp.file(QStringLiteral("ravik_capture.log"));
    FileLogger log{logPath, clock};
    platform::UserDefaults defaults{temp.file(QStringLiteral("defaults.json"))};
    L10nManager l10n{defaults};
    platform::NotificationCenter notifications;
    CaptureEngineHarness harness{scheduler, clock, log, defaults, l10n, notifications, temp.path()};
    std::shared_ptr<ScriptedConfirmationPresenter>& presenter = harness.presenter;
    RecordingCaptureTelemetry& telemetry = harness.telemetry;
    std::shared_ptr<platform::SyntheticCaptureBackend>& backend = harness.backend;
    std::unique_ptr<PreviewSessionStore> store;
};

}  // namespace framewell::test
