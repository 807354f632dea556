#pragma once

#include "platform/capture/CaptureError.h"

#include <QString>

namespace framewell {

// Posted on the engine's notification centre (main thread) when a session
// start ended without a picture because its video device could not be
// opened or started; the object is the text the user reads (a QString),
// which is also the engine's `lastError`.
inline const QString captureStartFailedNotification = QStringLiteral("CaptureSessionStartFailed");

// The text key for a device that could not start with `error`: each names
// what the user can do about it (close the program that holds the device,
// lower the resolution or change the port, choose another format, replug).
// Every key takes the device name as its one argument.
QString captureStartFailureKey(const platform::CaptureError& error);

}  // namespace framewell
