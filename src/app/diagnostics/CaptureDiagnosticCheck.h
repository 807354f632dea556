#pragma once

#include <QJsonObject>
#include <QString>

namespace framewell {

// One named health check of a diagnostic report, in the report as
// {"name", "pass", "detail"}.
struct CaptureDiagnosticCheck {
    QString name;
    bool pass = false;
    QString detail;

    QJsonObject toJson() const {
        return QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("pass"), pass},
                           {QStringLiteral("detail"), detail}};
    }

    friend bool operator==(const CaptureDiagnosticCheck&, const CaptureDiagnosticCheck&) = default;
};

}  // namespace framewell
