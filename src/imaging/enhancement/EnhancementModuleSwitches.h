#pragma once

#include <QMap>
#include <QString>

namespace framewell {

// Which enhancement modules the user switched on, one flag per module. The
// dictionary form (exactly the seven module ids) is what gets persisted and
// what a user preset carries.
struct EnhancementModuleSwitches {
    bool frameGen = false;
    bool superResolution = false;
    bool clean = false;
    bool detail = false;
    bool hdr = false;
    bool picture = false;
    bool exclusion = false;

    // A missing key reads as false; other keys are ignored. Never fails.
    static EnhancementModuleSwitches fromDictionary(const QMap<QString, bool>& dictionary);
    QMap<QString, bool> dictionary() const;

    friend bool operator==(const EnhancementModuleSwitches&, const EnhancementModuleSwitches&) = default;
};

}  // namespace framewell
