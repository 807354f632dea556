#include "ui/main-window/MainWindowFactsReader.h"

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "studio/StudioMacController.h"
#include "ui/main-window/CaptureEngineFactsReader.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/MainWindowSettings.h"

#include <utility>

namespace framewell {

MainWindowFactsReader::MainWindowFactsReader(Sources sources) : sources_(std::move(sources)) {}

MainWindowFacts MainWindowFactsReader::read() const {
    MainWindowFacts facts;
    const PreviewSessionStore& engine = *sources_.engine;
    facts.engine = readCaptureEngineFacts(engine);
    facts.studio.mainMode = sources_.studio->mainMode();
    facts.cameraAuthStatus = engine.authorizationStatus(platform::CaptureMediaType::video);
    facts.micAuthStatus = engine.authorizationStatus(platform::CaptureMediaType::audio);

    if (const CaptureDeviceController* controller = sources_.controller ? sources_.controller() : nullptr) {
        facts.devices = controller->devices();
        facts.selectedDeviceID = controller->selectedDeviceID();
        facts.audioDevices = controller->audioDevices();
        facts.selectedAudioDeviceID = controller->selectedAudioDeviceID();
        // No snapshot taken yet reads "-".
        if (!controller->lastSnapshotPath().isEmpty()) {
            facts.lastSnapshotPath = controller->lastSnapshotPath();
        }
    }
    facts.isFullScreen = sources_.isFullScreen && sources_.isFullScreen();

    const MainWindowSettings settings(*sources_.defaults);
    facts.recordingModeRaw = settings.read(MainWindowSettings::recordingModeRaw);
    facts.recordingCodecRaw = settings.read(MainWindowSettings::recordingCodecRaw);
    facts.recordingBitrateRaw = settings.read(MainWindowSettings::recordingBitrateRaw);
    facts.audioCaptureEnabled = settings.read(MainWindowSettings::audioCaptureEnabled);
    facts.audioMuted = settings.read(MainWindowSettings::audioMuted);
    facts.iosRemoteControlEnabled = settings.read(MainWindowSettings::iosRemoteControlEnabled);
    facts.iosRemoteControlConsent = settings.read(MainWindowSettings::iosRemoteControlConsent);
    return facts;
}

void MainWindowFactsReader::requestSyncOnChanges(MainWindowModel& model) const {
    MainWindowModel* target = &model;
    const auto request = [target] { target->requestSync(); };
    QObject::connect(sources_.engine, &PreviewSessionStore::changed, target, request);
    QObject::connect(sources_.studio, &StudioMacController::changed, target, request);
    if (const CaptureDeviceController* controller = sources_.controller ? sources_.controller() : nullptr) {
        QObject::connect(controller, &CaptureDeviceController::changed, target, request);
    }
}

}  // namespace framewell
