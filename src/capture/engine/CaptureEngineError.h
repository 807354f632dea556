#pragma once

#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureError.h"

#include <QString>

#include <utility>

namespace framewell {

// An error of the capture engine as callers see it: the "RavikFramewell"
// domain with a code, or the device's own error passed through.
struct CaptureEngineError {
    static constexpr const char* domain = "RavikFramewell";
    QString errorDomain = domain;
    int code = 0;
    QString localizedDescription;

    // The director program owns the capture (the studio's "capture is busy").
    static constexpr int studioCaptureIsBusy = -1;

    // The engine's own error `code`.
    static CaptureEngineError engine(int code, QString description) {
        CaptureEngineError error;
        error.code = code;
        error.localizedDescription = std::move(description);
        return error;
    }
    // A device's error, passed through.
    static CaptureEngineError fromDevice(const platform::CaptureError& error) {
        CaptureEngineError mapped;
        mapped.errorDomain = error.domain;
        mapped.code = error.code;
        mapped.localizedDescription = error.localizedDescription;
        return mapped;
    }
    // A setter that raised.
    static CaptureEngineError fromException(const platform::CaughtExceptionError& error) {
        CaptureEngineError mapped;
        mapped.errorDomain = QString::fromLatin1(platform::CaughtExceptionError::domain);
        mapped.code = platform::CaughtExceptionError::code;
        mapped.localizedDescription = error.localizedDescription;
        return mapped;
    }
};

}  // namespace framewell
