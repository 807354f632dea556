#pragma once

#include "enhance/enhancement/EnhancementUserPreset.h"
#include "imaging/enhancement/EnhancementProfile.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>

#include <expected>
#include <optional>

namespace framewell {

class L10nManager;

namespace platform {
class Clock;
class FilePanels;
}  // namespace platform

// Writes the enhancement settings to a JSON preset file and reads such a file
// (or an older still-export recipe) back, asking for the file with the
// desktop's modal panels. It only produces values: the caller adds the
// imported preset, applies it and shows the outcome. Main thread; file reads
// and writes are synchronous and small (an import is at most 256 KiB).
class EnhancementPresetFiles {
public:
    // Imports larger than this are refused; so are empty files.
    static constexpr qint64 maximumImportBytes = 262'144;
    // An imported preset's name keeps at most this many user-perceived characters.
    static constexpr qsizetype maximumImportedNameLength = 40;

    static constexpr QLatin1StringView exportedKey{"video_enhancement.preset.status_exported"};
    static constexpr QLatin1StringView exportFailedKey{"video_enhancement.export.status_failed"};
    static constexpr QLatin1StringView importedKey{"video_enhancement.preset.status_imported"};
    static constexpr QLatin1StringView importNewerKey{"video_enhancement.preset.status_import_newer"};
    static constexpr QLatin1StringView importFailedKey{"video_enhancement.preset.status_import_failed"};

    // The outcome of an export or import as the panel shows it: a text key
    // and, for the outcomes that name one, the file's name.
    struct Status {
        QLatin1StringView key;
        QString fileName;  // empty: the text names no file

        static Status exported(const QString& fileName) { return {exportedKey, fileName}; }
        static Status exportFailed() { return {exportFailedKey, {}}; }
        static Status imported(const QString& fileName) { return {importedKey, fileName}; }
        static Status importNewer() { return {importNewerKey, {}}; }
        static Status importFailed() { return {importFailedKey, {}}; }

        // The key's text, followed by ": " and the file name when there is one.
        QString localized(const L10nManager& l10n) const;

        friend bool operator==(const Status&, const Status&) = default;
    };

    // A file that read as a preset: its profile (enabled, never preset off,
    // never comparing, never rotated), the name it offers (the file's name
    // without its extension, not yet cut) and the file's name for the status.
    struct ImportedFile {
        EnhancementProfile profile;
        QString name;
        QString fileName;
    };
    using ImportOutcome = std::expected<ImportedFile, Status>;

    EnhancementPresetFiles(platform::FilePanels& panels, const platform::Clock& clock);

    // Asks where to save (suggesting suggestedExportName) and writes
    // `effectiveProfile` there as a preset document named after the file as
    // saved, replacing any file there in one step. Nothing when the user
    // cancels; otherwise exported or exportFailed (a profile that does not
    // encode, a failed write; no partial file is left).
    std::optional<Status> exportPreset(const EnhancementProfile& effectiveProfile,
                                       const std::optional<QString>& activePresetName) const;

    // Asks for a file and reads it (importPresetFile). Nothing when the user cancels.
    std::optional<ImportOutcome> importPreset() const;

    // Reads the regular file at `path` (a link to one is followed): at most
    // maximumImportBytes + 1 bytes whatever its size claims. Fails with
    // importFailed when it cannot be read, is empty, is larger than
    // maximumImportBytes, or is not a preset document or export recipe with
    // a valid profile; with importNewer for a document of a later version.
    ImportOutcome importPresetFile(const QString& path) const;

    // The file name the save panel offers: the active preset's name without
    // path separators and control characters, then ".json"; when no preset
    // is active (or its name cleans to nothing) "Ravik-Preset-" with the
    // local date and time as yyyyMMdd-HHmm, then ".json". Never longer than a
    // file name may be (255 bytes).
    QString suggestedExportName(const std::optional<QString>& activePresetName) const;

    // The saved preset an import adds: a new id, the name without control
    // characters, trimmed and cut to maximumImportedNameLength characters,
    // `now`, the profile enabled, preset off read as custom, not rotated, not
    // comparing and with the split in the middle, and the switches the
    // profile uses. Nothing when that profile is not valid.
    static std::optional<EnhancementUserPreset> makeImportedPreset(const EnhancementProfile& profile,
                                                                   const QString& name, const QDateTime& now);

    // The last path component without its final extension ("a.b.json" → "a.b";
    // a leading dot starts no extension).
    static QString baseName(const QString& path);

private:
    platform::FilePanels& panels_;
    const platform::Clock& clock_;
};

}  // namespace framewell
