#pragma once

#include "app/L10nManager.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "support/FileFixtures.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace framewell::test {

// An English table written by the test and a manager reading only it, so
// label tests see exactly the texts they set (and missing keys come back as
// themselves).
class TestL10nTable {
public:
    explicit TestL10nTable(const QJsonObject& entries) {
        writeFile(folder_.file(QStringLiteral("en.json")), QJsonDocument(entries).toJson());
        defaults_.set(QString::fromLatin1(L10nManager::preferredLanguageKey), QStringLiteral("en"));
        manager_ = std::make_unique<L10nManager>(defaults_, folder_.path());
    }

    const L10nManager& manager() const { return *manager_; }

private:
    platform::VirtualClock clock_;
    platform::ManualScheduler scheduler_{clock_};
    ScopedMainScheduler mainScheduler_{scheduler_};
    platform::UserDefaults defaults_;
    TempDir folder_;
    std::unique_ptr<L10nManager> manager_;
};

}  // namespace framewell::test
