#pragma once

#include <QString>

namespace framewell {

// Why the online look catalog client refused something. Only `invalid`
// carries a text: a short fixed reason such as "JSON syntax" or "catalog
// validity", meant for the log, never shown as it stands. Two errors are
// equal when the case and, for `invalid`, the reason are.
struct LUTOnlineCatalogError {
    enum class Case {
        // A document or object failed a check.
        invalid,
        // The policy trusts no signing key.
        keyNotConfigured,
        // The catalog revision is older than the lowest the caller accepts.
        rollback,
        // Another manifest was published under a revision already accepted.
        equivocation,
        // The look needs a newer client version.
        unsupportedClient,
        // The look or its object is not available.
        assetUnavailable,
        // The cached record changed between read and write.
        concurrentUpdate,
        // A withdrawal listed by an accepted catalog is missing from a newer one.
        revokedRevisionRemoved,
    };

    Case kind = Case::invalid;
    QString reason;

    static LUTOnlineCatalogError invalid(QString reason) { return {Case::invalid, std::move(reason)}; }
    static LUTOnlineCatalogError of(Case kind) { return {kind, {}}; }

    // For the log: the reason of `invalid`, else the case's name.
    QString describe() const;

    bool operator==(const LUTOnlineCatalogError&) const = default;
};

}  // namespace framewell
