#include "ui/main-window/FourKPreferenceStore.h"

#include "platform/UserDefaults.h"
#include "ui/main-window/DeviceLabels.h"
#include "ui/main-window/MainWindowLogSink.h"

#include <QStringList>

#include <algorithm>

namespace framewell {

QSet<QString> FourKPreferenceStore::keys() const {
    QSet<QString> result;
    const std::optional<platform::DefaultsArray> stored = defaults_.arrayValue(QString::fromLatin1(storageKey));
    if (!stored) {
        return result;
    }
    for (const platform::DefaultsValue& value : *stored) {
        if (const QString* text = std::get_if<QString>(&value.value)) {
            result.insert(*text);
        }
    }
    return result;
}

void FourKPreferenceStore::setPreference(bool preferred, const CaptureDeviceInfo& device) {
    const QString key = DeviceLabels::deviceIdentityKey(device);
    QSet<QString> set = keys();
    if (preferred) {
        set.insert(key);
    } else {
        set.remove(key);
    }
    QStringList sorted(set.begin(), set.end());
    std::sort(sorted.begin(), sorted.end());
    platform::DefaultsArray array;
    for (const QString& entry : sorted) {
        array.append(entry);
    }
    defaults_.set(QString::fromLatin1(storageKey), array);
    sink_.log(QStringLiteral("I"), QStringLiteral("Capture"),
              QStringLiteral("[4K Preference] device=") + DeviceLabels::loggableIdentityKey(device) +
                  QStringLiteral(" preferred=") + (preferred ? QStringLiteral("true") : QStringLiteral("false")));
}

}  // namespace framewell
