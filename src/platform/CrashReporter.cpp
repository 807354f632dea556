#include "platform/CrashReporter.h"

namespace framewell::platform {

namespace {

class UnavailableCrashReporter final : public CrashReporter {
public:
    void start() override {}
    void setCollectionEnabled(bool) override {}
    void setUserID(const QString&) override {}
    void setCustomValue(const QString&, const QString&) override {}
    void log(const QString&) override {}
};

}  // namespace

CrashReporter& CrashReporter::shared() {
    static UnavailableCrashReporter reporter;
    return reporter;
}

}  // namespace framewell::platform
