#pragma once

#include "capture/CaptureDeviceInfo.h"

#include <QSet>
#include <QString>

namespace framewell {

class MainWindowLogSink;

namespace platform {
class UserDefaults;
}

// The devices for which the user prefers the 4K capture path, by identity
// key, stored sorted and without duplicates under "preferredFourKCaptureDevices".
// Main thread; defaults and sink are borrowed.
class FourKPreferenceStore {
public:
    static constexpr const char* storageKey = "preferredFourKCaptureDevices";

    FourKPreferenceStore(platform::UserDefaults& defaults, MainWindowLogSink& sink)
        : defaults_(defaults), sink_(sink) {}

    // The stored keys; a missing key or a value of another type reads empty.
    QSet<QString> keys() const;
    // Records or clears the preference, rewrites the set sorted and logs the
    // change (the serial of the key redacted), every time.
    void setPreference(bool preferred, const CaptureDeviceInfo& device);

private:
    platform::UserDefaults& defaults_;
    MainWindowLogSink& sink_;
};

}  // namespace framewell
