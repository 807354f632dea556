#pragma once

#include <QtGlobal>

namespace framewell {

// How the capture audio is lined up with the picture: estimated
// automatically, trimmed by hand, or not at all. Stored as the integers
// 0, 1 and 2; `automatic` stands for the stored "auto" case.
enum class MacAudioSyncMode { automatic, manual, off };

constexpr int rawValue(MacAudioSyncMode mode) {
    switch (mode) {
    case MacAudioSyncMode::manual:
        return 1;
    case MacAudioSyncMode::off:
        return 2;
    case MacAudioSyncMode::automatic:
        break;
    }
    return 0;
}

// 1 is manual, 2 is off; any other integer is automatic.
constexpr MacAudioSyncMode macAudioSyncModeFromStored(qint64 stored) {
    switch (stored) {
    case 1:
        return MacAudioSyncMode::manual;
    case 2:
        return MacAudioSyncMode::off;
    default:
        return MacAudioSyncMode::automatic;
    }
}

}  // namespace framewell
