// Text keys built at run time from an enumeration's raw value (so no source
// literal names them) all have an entry in the application's English table.
#include "app/L10nManager.h"
#include "capture/GameEventType.h"
#include "capture/RecordingBitrate.h"
#include "capture/RecordingMode.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "support/ScopedMainScheduler.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

TEST(BuiltTextKeys, EveryEnumerationTextHasAnEnglishEntry) {
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    platform::UserDefaults defaults;
    defaults.set(QString::fromLatin1(L10nManager::preferredLanguageKey), QStringLiteral("en"));
    const L10nManager english(defaults);  // the table shipped in the application

    QStringList keys;
    for (const auto& [bitrate, raw] : recordingBitrateRawValues) {
        keys << displayKey(bitrate);
    }
    for (const auto& [type, raw] : gameEventTypeRawValues) {
        keys << displayKey(type);
    }
    for (const auto& [mode, raw] : recordingModeRawValues) {
        keys << nameKey(mode) << shortNameKey(mode) << descriptionKey(mode);
    }
    ASSERT_EQ(keys.size(), 3 + 9 + 2 * 3);
    for (const QString& key : keys) {
        EXPECT_NE(english.text(key), key) << "no English text for " << key.toStdString();
    }
}

}  // namespace
}  // namespace framewell
