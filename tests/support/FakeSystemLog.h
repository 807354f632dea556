#pragma once

#include "platform/SystemLog.h"

#include <QStringList>

namespace framewell::test {

// Keeps every system-log entry as the system would receive its text.
class FakeSystemLog final : public platform::SystemLog {
public:
    void info(const QString& category, const QString& message) override {
        entries.append(QString::fromUtf8(entryText(category, message)));
    }
    QStringList entries;
};

}  // namespace framewell::test
