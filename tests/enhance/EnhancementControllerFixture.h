#pragma once

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/EnhancementEnabledFlag.h"
#include "enhance/enhancement/V21VideoEnhancementController.h"
#include "platform/FakeClipboard.h"
#include "platform/FakeFilePanels.h"
#include "platform/ManualScheduler.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>
#include <QObject>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace framewell::test {

struct UsageEvent {
    QString category;
    QString action;
    std::optional<std::int64_t> value;

    friend bool operator==(const UsageEvent&, const UsageEvent&) = default;
};

// A controller over in-memory defaults, a hub that records what it gets, a
// switchable device answer and the usage events it emits; the main
// scheduler is a ManualScheduler on virtual time.
class EnhancementControllerFixture : public ::testing::Test {
protected:
    EnhancementControllerFixture() {
        enhancementEnabledFlag().store(false);
        defaults.set(QString::fromLatin1(L10nManager::preferredLanguageKey), QStringLiteral("en"));
    }
    ~EnhancementControllerFixture() override {
        controllerInstance.reset();
        enhancementEnabledFlag().store(false);
    }

    V21VideoEnhancementController& make() {
        controllerInstance = std::make_unique<V21VideoEnhancementController>(V21VideoEnhancementController::Services{
            .defaults = defaults,
            .l10n = l10n,
            .logger = log,
            .notifications = notifications,
            .clock = clock,
            .commitToHub = [this](const EnhancementProfile& profile) { hub.push_back(profile); },
            .computeDeviceAvailable = [this] { return deviceAvailable; },
            .filePanels = panels,
            .clipboard = clipboard,
        });
        controllerInstance->onUsageEvent = [this](const QString& category, const QString& action,
                                                  std::optional<std::int64_t> value) {
            usage.push_back({category, action, value});
        };
        return *controllerInstance;
    }

    V21VideoEnhancementController& controller() { return *controllerInstance; }

    // Switches on and lets the renderer confirm the chain.
    V21VideoEnhancementController& makeRunning() {
        V21VideoEnhancementController& made = make();
        made.setMasterEnabled(true, true);
        made.applyRendererStatus(V21VideoEnhancementController::Status::active());
        hub.clear();
        usage.clear();
        return made;
    }

    // How many times `key` was written from now on.
    std::shared_ptr<int> countWrites(const QString& key) {
        auto count = std::make_shared<int>(0);
        QObject::connect(&defaults, &platform::UserDefaults::valueChanged, &defaults,
                         [count, key](const QString& changed) {
                             if (changed == key) {
                                 ++*count;
                             }
                         });
        return count;
    }

    QStringList enhancementLogLines() {
        log.flush();
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.contains(QStringLiteral("[VideoEnhancement] "))) {
                lines.append(line.mid(line.indexOf(QStringLiteral("[VideoEnhancement] ")) + 19));
            }
        }
        return lines;
    }

    TempDir temp;
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    ScopedMainScheduler mainScheduler{scheduler};
    QString logPath = temp.file(QStringLiteral("enhancement.log"));
    FileLogger log{logPath, clock};
    platform::UserDefaults defaults;
    L10nManager l10n{defaults};
    platform::NotificationCenter notifications;
    platform::FakeFilePanels panels;
    platform::FakeClipboard clipboard;
    std::vector<EnhancementProfile> hub;
    bool deviceAvailable = true;
    std::vector<UsageEvent> usage;
    std::unique_ptr<V21VideoEnhancementController> controllerInstance;
};

}  // namespace framewell::test
