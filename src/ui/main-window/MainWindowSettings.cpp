#include "ui/main-window/MainWindowSettings.h"

#include "platform/UserDefaults.h"

#include <cmath>
#include <limits>

namespace framewell {

namespace {

QString keyName(const char* name) { return QString::fromLatin1(name); }

}  // namespace

bool MainWindowSettings::read(const Key<bool>& key) const {
    return defaults_.boolValue(keyName(key.name)).value_or(key.defaultValue);
}

int MainWindowSettings::read(const Key<int>& key) const {
    const std::optional<qint64> stored = defaults_.integerValue(keyName(key.name));
    if (!stored || *stored < std::numeric_limits<int>::min() || *stored > std::numeric_limits<int>::max()) {
        return key.defaultValue;
    }
    return static_cast<int>(*stored);
}

double MainWindowSettings::read(const Key<double>& key) const {
    const std::optional<double> stored = defaults_.doubleValue(keyName(key.name));
    return stored && std::isfinite(*stored) ? *stored : key.defaultValue;
}

QString MainWindowSettings::read(const Key<QLatin1String>& key) const {
    return defaults_.stringValue(keyName(key.name)).value_or(QString(key.defaultValue));
}

void MainWindowSettings::write(const Key<bool>& key, bool value) { defaults_.set(keyName(key.name), value); }

void MainWindowSettings::write(const Key<int>& key, int value) { defaults_.set(keyName(key.name), value); }

void MainWindowSettings::write(const Key<double>& key, double value) { defaults_.set(keyName(key.name), value); }

void MainWindowSettings::write(const Key<QLatin1String>& key, const QString& value) {
    defaults_.set(keyName(key.name), value);
}

}  // namespace framewell
