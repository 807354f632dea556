#pragma once

#include <QString>

#include <array>
#include <set>

namespace framewell {

class MainWindowSettings;

// The feature guide's progress: whether its overview was seen and which
// guided features the user has met, by case name ("director", "link", …).
// Stored as JSON text {"learned": [sorted names], "overviewSeen": bool,
// "release": "2.0.0"}; text of another release, or text that does not read
// as that record, is empty progress.
struct MacV2GuideProgress {
    static constexpr std::array<const char*, 12> features{
        "director",       "pictureEditing", "mediaSources", "audioMix", "output",        "link",
        "lightStudio",    "previewWindows", "pictureLooks", "multiLink", "phoneControl", "programReplay",
    };
    static bool isFeature(const QString& name);

    bool overviewSeen = false;
    std::set<QString> learned;

    static MacV2GuideProgress decodeStored(const QString& text);
    static QString encodeStored(bool overviewSeen, const std::set<QString>& learned);
};

// Records `feature` as met in the stored guide progress; a feature already
// met leaves the stored text as it is. Main thread.
void markGuideFeatureSeen(MainWindowSettings& settings, const QString& feature);

}  // namespace framewell
