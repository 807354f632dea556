#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace framewell {

// What the version service said about the running build.
struct VersionState {
    // A newer build exists.
    struct UpdateAvailable {
        QString version;
        QString url;
        QStringList releaseNotes;
        friend bool operator==(const UpdateAvailable&, const UpdateAvailable&) = default;
    };
    // The running build is below the lowest allowed one.
    struct ForceUpdate {
        QString version;
        QString url;
        QString message;
        QStringList releaseNotes;
        friend bool operator==(const ForceUpdate&, const ForceUpdate&) = default;
    };
    // The running build is withdrawn.
    struct Deprecated {
        QString message;
        QString url;
        friend bool operator==(const Deprecated&, const Deprecated&) = default;
    };
    // No service gave a usable answer.
    struct CheckFailed {
        QString message;
        friend bool operator==(const CheckFailed&, const CheckFailed&) = default;
    };
    struct UpToDate {
        friend bool operator==(const UpToDate&, const UpToDate&) = default;
    };

    using Value = std::variant<UpToDate, UpdateAvailable, ForceUpdate, Deprecated, CheckFailed>;
    Value value;

    static VersionState updateAvailable(QString version, QString url, QStringList releaseNotes) {
        return {UpdateAvailable{std::move(version), std::move(url), std::move(releaseNotes)}};
    }
    static VersionState forceUpdate(QString version, QString url, QString message, QStringList releaseNotes) {
        return {ForceUpdate{std::move(version), std::move(url), std::move(message), std::move(releaseNotes)}};
    }
    static VersionState deprecated(QString message, QString url) {
        return {Deprecated{std::move(message), std::move(url)}};
    }
    static VersionState checkFailed(QString message) { return {CheckFailed{std::move(message)}}; }
    static VersionState upToDate() { return {UpToDate{}}; }

    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    // The download page of the three states that offer one.
    std::optional<QString> url() const {
        if (const auto* s = as<UpdateAvailable>()) {
            return s->url;
        }
        if (const auto* s = as<ForceUpdate>()) {
            return s->url;
        }
        if (const auto* s = as<Deprecated>()) {
            return s->url;
        }
        return std::nullopt;
    }

    friend bool operator==(const VersionState&, const VersionState&) = default;
};

}  // namespace framewell
