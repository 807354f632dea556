#pragma once

#include "platform/ObjCExceptionCatcher.h"

#include <QLocale>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace framewell {

class L10nManager;
namespace platform {
class UserDefaults;
struct SystemInfo;
}  // namespace platform

// Stateless questions about the machine, the build and the devices that the
// capture engine, the main window and the recording folders ask. None keeps
// state or takes a lock; each reads the system afresh and may be called from
// any thread. Each answers something: values that cannot be read give the
// defaults described below, never an error.
//
// Companions kept on the engine: PreviewSessionStore::isExternalCaptureCard,
// PreviewSessionStore::frameDurationForRate and the engine's sorted list of
// audio outputs.
class CaptureEnvironmentProbes {
public:
    // The account's home region, as the account area names it (the account
    // area sits above capture, so capture keeps this twin of its
    // AccountRegion with the same raw values "global" and "cn").
    enum class AccountRegion { global, cn };
    static QString rawValue(AccountRegion region);

    // Where the build names its region (the counterpart of the application
    // bundle's information key): the process environment variable of this
    // name.
    static constexpr const char* accountRegionInfoKey = "RavikAccountRegion";
    // The user's stored region preference (the account area's production key).
    static constexpr const char* regionPreferenceKey = "ovdk.account.region.preference";

    // The stored preference when it names a region (any letter case), else
    // the configured region under the same rule, else cn when the locale's
    // region code upper-cased is "CN", else global. Inputs are not trimmed.
    static AccountRegion resolveDefault(const std::optional<QString>& stored, const std::optional<QString>& configured,
                                        const std::optional<QString>& localeRegion);
    // The standard defaults, the process environment and the system locale.
    // A build that names no region counts as "global", so the locale decides
    // only when the build names some other text.
    static AccountRegion resolveAccountRegion();
    static AccountRegion resolveAccountRegion(const platform::UserDefaults& defaults,
                                              const QProcessEnvironment& environment, const QLocale& locale);

    // "RavikFramewell-V21Lab" for the lab build, "RavikFramewell" otherwise.
    static QString applicationSupportFolderName();

    // A stored capture-format preference ("auto", "v024", "nv12", ...)
    // trimmed and lower-cased; on an MS2130 capture chip at connect, "auto"
    // or nothing asks for "v024".
    static QString normalizedFormatPreference(const QString& stored, bool isMS2130Chip, bool isConnectStart);

    // True when a present, positive, finite rate differs from `target` by
    // more than 0.5 frames per second; other entries are skipped.
    static bool frameRatesDeviate(const std::vector<std::optional<double>>& rates, double target);

    // Runs `body` once on the calling thread; a platform exception it throws
    // becomes the answer instead of ending the process. `body` is not kept.
    static std::optional<platform::CaughtExceptionError> runCatchingPlatformException(
        const std::function<void()>& body);

    // The processor's model name, else the chip name, else "Apple Silicon"
    // above four processors, else the text of "common.unknown".
    static QString processorDisplayName();
    static QString processorDisplayName(const platform::SystemInfo& info, const L10nManager& l10n);
};

}  // namespace framewell
