#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace framewell::platform {

// Thrown by the platform layer when a media library reports misuse that the
// caller should survive (changing a format in the wrong state, starting a
// stream with no output). Records the call stack where it was thrown.
class FrameworkException : public std::runtime_error {
public:
    FrameworkException(QString name, const QString& reason);

    const QString& name() const { return name_; }
    const QString& callStackSymbols() const { return callStack_; }

private:
    QString name_;
    QString callStack_;
};

// An error value made from a caught exception.
struct CaughtExceptionError {
    static constexpr const char* domain = "com.ravik.capture.objc-exception";
    static constexpr int code = -1;

    QString localizedDescription;  // the reason, or "Unknown ObjC exception"
    QString exceptionName;         // or "Unknown"
    QString callStackSymbols;      // one frame per line, or ""
};

// The one place that turns a library failure thrown as an exception into an
// error value. Runs `work` once on the calling thread; exceptions derived
// from std::exception become an error, anything else propagates.
class ObjCExceptionCatcher {
public:
    static std::optional<CaughtExceptionError> catchExceptionIn(const std::function<void()>& work);
};

}  // namespace framewell::platform
