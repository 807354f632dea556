#pragma once

#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTOutputSelection.h"

#include <QJsonObject>

#include <optional>

namespace framewell {

namespace platform {
class UserDefaults;
}  // namespace platform

// The user's colour grading as the capture engine keeps it: the master
// switch and the seven sections of the grading panel, each held in its JSON
// form. The grading model that gives the sections their fields and renders
// them is not part of this application yet; until it is, the engine stores,
// sanitises and compares the sections as they are, and a grading that is not
// the identity bakes to no preview look.
struct MacProColorGradingState {
    static constexpr const char* defaultsKey = "pro_color.state.v1";

    bool masterEnabled = true;
    QJsonObject light;
    QJsonObject color;
    QJsonObject curves;
    QJsonObject mixer;
    QJsonObject colorGrading;
    QJsonObject calibration;
    QJsonObject effects;

    // The stored state, sanitised; the default state when nothing is
    // stored or it cannot be decoded.
    static MacProColorGradingState load(const platform::UserDefaults& defaults);
    // Writes the sanitised state as JSON under "pro_color.state.v1".
    void save(platform::UserDefaults& defaults) const;

    QJsonObject toJson() const;
    // Fields of the wrong type keep their defaults.
    static MacProColorGradingState fromJson(const QJsonObject& object);

    // A copy fit for rendering: every number that is not finite becomes 0.
    MacProColorGradingState sanitized() const;
    // True when the grading leaves every picture unchanged: the master
    // switch is off, or every section is empty or switched off
    // ("enabled": false).
    bool isIdentity() const;

    // The grading over the selected look as a look of `dimension` points
    // per axis for the live preview; none when it cannot be baked (always,
    // until the grading model exists).
    static std::optional<LUTCanonical> bakePreviewLUT(const MacProColorGradingState& state,
                                                        const std::optional<LUTOutputSelection>& selection,
                                                        int dimension);

    friend bool operator==(const MacProColorGradingState&, const MacProColorGradingState&) = default;
};

}  // namespace framewell
