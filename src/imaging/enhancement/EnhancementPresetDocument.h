#pragma once

#include "imaging/enhancement/EnhancementProfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

#include <expected>
#include <optional>

namespace framewell {

// A preset file: one enhancement profile as a self-describing JSON document,
// and back. Reading is tolerant: the document's profile object is laid over a
// complete base profile key by key, so a file with fewer or more keys still
// gives a full profile. The export recipe of a still frame (a "chain" object
// under "schemaVersion" 2) is read too. Every profile written or read is
// normalised with the rotation dropped.
class EnhancementPresetDocument {
public:
    EnhancementPresetDocument() = delete;

    static constexpr QLatin1StringView formatName{"ravik.enhancement-preset"};
    static constexpr int currentVersion = 1;

    // Why a file could not be imported. Carries no text: the caller maps the
    // case to its own message.
    class ImportError {
    public:
        enum class Case { newerVersion, unreadable, unsupportedFormat, invalidProfile };

        // A preset document of a version above the one this program writes.
        static ImportError newerVersion(int version) { return ImportError(Case::newerVersion, version); }
        // Not JSON, or not an object at its top level.
        static ImportError unreadable() { return ImportError(Case::unreadable); }
        // Neither a version-1 preset document nor an export recipe.
        static ImportError unsupportedFormat() { return ImportError(Case::unsupportedFormat); }
        // The document's profile does not give a valid profile.
        static ImportError invalidProfile() { return ImportError(Case::invalidProfile); }

        Case kind() const { return case_; }
        // The document's version; 0 for every other case.
        int version() const { return version_; }

        // The version counts only for newerVersion, the one case that has it.
        friend bool operator==(const ImportError& a, const ImportError& b) {
            return a.case_ == b.case_ && (a.case_ != Case::newerVersion || a.version_ == b.version_);
        }

    private:
        explicit ImportError(Case kind, int version = 0) : case_(kind), version_(version) {}

        Case case_;
        int version_;
    };

    // Why a profile could not be written as a document.
    enum class EncodeError {
        invalidProfile,   // it does not normalise to a valid profile
        nonFiniteNumber,  // the JSON writer refused a number
    };

    // The document's bytes: pretty-printed JSON with every object's keys
    // sorted, "name" only when `name` is present and not empty, "exportedAt"
    // as UTC in whole seconds ("2026-12-17T23:40:05Z").
    static std::expected<QByteArray, EncodeError> encode(const EnhancementProfile& profile,
                                                         const std::optional<QString>& name,
                                                         const QDateTime& exportedAt);

    // The profile of a preset document or an export recipe: always enabled,
    // never preset off, never in a compare mode, never rotated.
    static std::expected<EnhancementProfile, ImportError> decode(const QByteArray& bytes);

    // Lays `overlay` over `base`: objects under the same key merge
    // recursively, a null keeps the base's value, anything else (arrays
    // included) replaces it whole.
    static QJsonObject mergeProfileObject(const QJsonObject& base, const QJsonObject& overlay);

    // The profile overlay made from an export recipe's chain: only its clean,
    // anti-aliasing, detail, protection, picture, layer and HDR values; its
    // flat second-pass values nested the way the profile keeps them.
    static QJsonObject legacyProfileObject(const QJsonObject& chain);

    // The profile a document's values are laid over: the defaults, enabled,
    // preset custom.
    static EnhancementProfile baseProfile();
};

}  // namespace framewell
