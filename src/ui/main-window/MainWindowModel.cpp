#include "ui/main-window/MainWindowModel.h"

#include "platform/Scheduler.h"
#include "ui/main-window/DiagnosticsText.h"
#include "ui/main-window/ConnectionSnapshotBuilder.h"
#include "ui/main-window/EnhancementHost.h"
#include "ui/main-window/PhoneControlPort.h"
#include "ui/main-window/PhoneControlTargeting.h"

#include <chrono>

namespace framewell {

MainWindowModel::MainWindowModel(Services services, QObject* parent)
    : QObject(parent),
      scheduler_(*services.scheduler),
      l10n_(*services.l10n),
      enhancement_(services.enhancement),
      phoneControl_(services.phoneControl),
      readFacts_(std::move(services.readFacts)),
      bundle_(std::move(services.bundle)),
      settings_(*services.defaults),
      reporter_(*services.scheduler, *services.logSink, *services.fileReveal, [this] { emit changed(); }),
      fourK_(*services.defaults, *services.logSink),
      presentation_(MainWindowPresentationState::initial(settings_.read(MainWindowSettings::onboardingComplete))) {}

MainWindowModel::~MainWindowModel() {
    *alive_ = false;
    clock_.cancel();
}

void MainWindowModel::showToast(const QString& message, const std::optional<QUrl>& actionURL) {
    reporter_.showToast(message, actionURL);
}

void MainWindowModel::appendLog(const QString& message) { reporter_.appendLog(message); }

void MainWindowModel::appendSessionStartBanner() { reporter_.appendSessionStartBanner(bundle_); }

void MainWindowModel::requestSync() {
    if (syncPosted_) {
        return;
    }
    syncPosted_ = true;
    scheduler_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        const std::shared_ptr<bool> stillAlive = alive.lock();
        if (!stillAlive || !*stillAlive) {
            return;
        }
        sync();
    });
}

void MainWindowModel::sync() {
    syncPosted_ = false;
    facts_ = readFacts_();
    emit changed();
}

void MainWindowModel::startClock() {
    clock_.cancel();
    clock_ = scheduler_.repeat(std::chrono::seconds{1}, [this, alive = std::weak_ptr<bool>(alive_)] {
        const std::shared_ptr<bool> stillAlive = alive.lock();
        if (stillAlive && *stillAlive) {
            publishConnectionSnapshot();
        }
    });
}

void MainWindowModel::stopClock() {
    clock_.cancel();
    clock_ = {};
}

QString MainWindowModel::diagnosticsText() const { return framewell::diagnosticsText(facts_, l10n_); }

void MainWindowModel::setFourKPreference(bool preferred, const CaptureDeviceInfo& device) {
    fourK_.setPreference(preferred, device);
    const CaptureDeviceInfo* selected = facts_.selectedDevice();
    if (selected && selected->id == device.id) {
        viewState_.preferFourKForCurrentDevice = preferred;
        emit changed();
    }
}

void MainWindowModel::publishConnectionSnapshot() {
    if (!enhancement_) {
        return;
    }
    const MainWindowFacts facts = readFacts_();
    if (!facts.engine.isVideoEnhancementEnabled) {
        return;
    }
    V21ConnectionSnapshot snapshot = ConnectionSnapshotBuilder::make(facts);
    if (lastPublishedSnapshot_ == snapshot) {
        return;
    }
    lastPublishedSnapshot_ = snapshot;
    enhancement_->publishConnectionSnapshot(snapshot);
}

void MainWindowModel::applyPhoneAIControlWorkspaceChange() {
    if (!phoneControl_) {
        return;
    }
    const MainWindowFacts facts = readFacts_();
    const PhoneControlTargeting targeting(facts);
    phoneControl_->updatePrimaryLinkControlTarget(targeting.primaryPhoneTarget());

    // The selected target is read again: it already reflects the primary
    // target just handed over.
    const std::optional<StudioMacLinkControlTarget> selected = phoneControl_->selectedLinkControlTarget();
    const PhoneControlTargeting::Plan plan = targeting.plan(selected);
    if (plan.presentationAvailable != lastPresentationAvailable_) {
        bindingRevision_ = QUuid::createUuid();
        lastPresentationAvailable_ = plan.presentationAvailable;
        phoneControl_->setBindingRevision(bindingRevision_);
    }
    if (!plan.presentationAvailable) {
        phoneControl_->disableIOSAIControl(QStringLiteral("phone_ai_control.workspace_changed"));
    }
    phoneControl_->refreshIOSAIControl();

    phoneControl_->updateAuthenticatedMediaDevice(plan.authenticatedMediaDeviceID, plan.peer);
    phoneControl_->updateEndpoint(plan.remoteControlEnabled, plan.port, plan.peer, plan.sourceKey,
                                  plan.connectionEpoch);
    phoneControl_->updatePhoneConnection(plan.phoneDeviceID, plan.peer, plan.phoneIsAndroid, plan.sourceKey,
                                         plan.connectionEpoch);
    if (plan.resumePreparedConnection) {
        phoneControl_->resumePreparedConnection(*plan.peer, plan.port);
    }
}

}  // namespace framewell
