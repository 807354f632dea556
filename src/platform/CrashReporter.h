#pragma once

#include <QString>

namespace framewell::platform {

// The crash-report client: started once per process, switched between
// collecting and not collecting, given a user id, custom key-value pairs and
// breadcrumb log lines.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;

    // Starts the client; later calls do nothing.
    virtual void start() = 0;
    virtual void setCollectionEnabled(bool enabled) = 0;
    virtual void setUserID(const QString& userID) = 0;
    virtual void setCustomValue(const QString& key, const QString& value) = 0;
    virtual void log(const QString& line) = 0;

    // The process's client. Linux builds have no crash-report service: its
    // backend accepts every call and does nothing observable.
    static CrashReporter& shared();
};

}  // namespace framewell::platform
