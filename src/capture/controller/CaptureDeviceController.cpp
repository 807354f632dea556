#include "capture/controller/CaptureDeviceController.h"

#include "app/FileLogger.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"

namespace framewell {

CaptureDeviceController::CaptureDeviceController(Services services, QObject* parent)
    : QObject(parent),
      store_(*services.store),
      deviceManager_(*services.deviceManager),
      scheduler_(services.scheduler ? *services.scheduler : platform::Scheduler::main()),
      logger_(services.logger ? *services.logger : FileLogger::shared()),
      defaults_(services.defaults ? *services.defaults : platform::UserDefaults::standard()) {}

CaptureDeviceController::~CaptureDeviceController() {
    // A controller that goes without its window's close still gives its
    // lease back, so the engine never keeps a lease nobody holds.
    if (captureUILease_) {
        store_.captureUILeaseRegistry().release(*captureUILease_);
    }
}

QString CaptureDeviceController::macOSCapturePixelFormatPreference() const {
    return defaults_.stringValue(pixelFormatPreferenceKey).value_or(QStringLiteral("auto"));
}

void CaptureDeviceController::setMacOSCapturePixelFormatPreference(const QString& preference) {
    if (preference == macOSCapturePixelFormatPreference()) {
        return;
    }
    defaults_.set(pixelFormatPreferenceKey, preference);
    emit changed();
}

void CaptureDeviceController::appendLog(const QString& message) {
    platform::assertMainThread();
    logEntries_.append(message);
    logger_.log(QStringLiteral("I"), QStringLiteral("Capture"), message);
    emit changed();
}

}  // namespace framewell
