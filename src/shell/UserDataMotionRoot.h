#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace framewell {

namespace platform {
class UserDefaults;
}

// Whether content runs with reduced motion: the device preference, overridden
// by the system's accessibility setting when it is on, and otherwise by the
// account's "reduce_motion" preference while the state belongs to an account
// (false when that preference is not a boolean; the device preference is then
// ignored).
bool resolveReduceMotion(bool systemReduceMotion, bool deviceReduceMotion, bool accountScoped,
                         const std::optional<QVariant>& accountReduceMotion);

// Wraps the main window's content and tells it whether to animate. The
// decision travels as the dynamic property "ravikReduceMotion" on the content
// (readers fall back to the system setting when it is false).
class UserDataMotionRoot : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* deviceReduceMotionKey = "preferredReduceMotion";
    static constexpr const char* reduceMotionProperty = "ravikReduceMotion";

    // Takes ownership of `content`.
    UserDataMotionRoot(QWidget* content, platform::UserDefaults& defaults, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    bool reduceMotion() const { return reduceMotion_; }

    // Linux desktops have no portable reduce-motion query; the shell passes
    // what the desktop reports.
    void setSystemReduceMotion(bool on);
    // The account side: whether the user-data state is account-scoped and its
    // "reduce_motion" preference, if any.
    void setAccountPreferences(bool accountScoped, std::optional<QVariant> reduceMotion);

signals:
    void reduceMotionChanged(bool reduce);

private:
    void sync();

    QPointer<QWidget> content_;
    platform::UserDefaults& defaults_;
    bool systemReduceMotion_ = false;
    bool accountScoped_ = false;
    std::optional<QVariant> accountReduceMotion_;
    bool reduceMotion_ = false;
};

}  // namespace framewell
