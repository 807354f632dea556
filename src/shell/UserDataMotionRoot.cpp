#include "shell/UserDataMotionRoot.h"

#include "platform/UserDefaults.h"

#include <QVBoxLayout>

namespace framewell {

bool resolveReduceMotion(bool systemReduceMotion, bool deviceReduceMotion, bool accountScoped,
                         const std::optional<QVariant>& accountReduceMotion) {
    if (systemReduceMotion) {
        return true;
    }
    if (accountScoped) {
        return accountReduceMotion && accountReduceMotion->typeId() == QMetaType::Bool && accountReduceMotion->toBool();
    }
    return deviceReduceMotion;
}

UserDataMotionRoot::UserDataMotionRoot(QWidget* content, platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), content_(content), defaults_(defaults) {
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content != nullptr) {
        layout->addWidget(content);
    }
    connect(&defaults_, &platform::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(deviceReduceMotionKey)) {
            sync();
        }
    });
    sync();
}

void UserDataMotionRoot::setSystemReduceMotion(bool on) {
    systemReduceMotion_ = on;
    sync();
}

void UserDataMotionRoot::setAccountPreferences(bool accountScoped, std::optional<QVariant> reduceMotion) {
    accountScoped_ = accountScoped;
    accountReduceMotion_ = std::move(reduceMotion);
    sync();
}

void UserDataMotionRoot::sync() {
    const bool device = defaults_.boolValue(QString::fromLatin1(deviceReduceMotionKey)).value_or(false);
    const bool reduce = resolveReduceMotion(systemReduceMotion_, device, accountScoped_, accountReduceMotion_);
    if (content_) {
        content_->setProperty(reduceMotionProperty, reduce);
    }
    if (reduce != reduceMotion_) {
        reduceMotion_ = reduce;
        emit reduceMotionChanged(reduce);
    }
}

}  // namespace framewell
