#pragma once

#include "platform/FileError.h"

#include <QDateTime>
#include <QString>

#include <expected>

namespace framewell {

// One replay export: the file is written to a staging name first and only
// appears under its publication name once it is finished, so a failed
// export never leaves a half-written file where the user looks.
struct ReplayOutputTransaction {
    QString publicationURL;  // where the finished file appears
    QString stagingURL;      // where it is written: "raw-<UUID>" plus the publication's extension, in the folder

    // Creates `folder` (and its parents) and names a fresh staging file in
    // it. Fails only when the folder cannot be created.
    static std::expected<ReplayOutputTransaction, platform::FileError> prepare(const QString& folder,
                                                                                const QString& publicationURL);

    // Removes the staging file; a missing file or a failure is ignored.
    void discardStaging() const;

    friend bool operator==(const ReplayOutputTransaction&, const ReplayOutputTransaction&) = default;
};

// The time stamp in replay file names, "yyyyMMdd-HHmmss" in local time with
// ASCII digits whatever the user's locale. Safe on any thread.
QString replayFileNameDate(const QDateTime& dateTime);

}  // namespace framewell
