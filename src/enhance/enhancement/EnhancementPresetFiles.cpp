#include "enhance/enhancement/EnhancementPresetFiles.h"

#include "app/L10nManager.h"
#include "imaging/enhancement/EnhancementPresetDocument.h"
#include "platform/Clock.h"
#include "platform/FileOps.h"
#include "platform/FilePanels.h"
#include "platform/SecureRandom.h"
#include "platform/text/TextCleaning.h"

namespace framewell {

namespace {

const QStringList jsonOnly{QStringLiteral("json")};
const QString jsonExtension = QStringLiteral(".json");

// The longest file name most Linux file systems take, in bytes.
constexpr qsizetype maximumFileNameBytes = 255;

QString lastPathComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// `name` fit to be a file name: no control characters, no path separators,
// no white space at the ends, short enough with ".json" after it.
QString fileNameStem(const QString& name) {
    QString cleaned = platform::text::removingControlCharacters(name);
    cleaned.remove(u'/');
    cleaned.remove(u'\\');
    return platform::text::limitedToUtf8Bytes(platform::text::trimmed(cleaned),
                                              maximumFileNameBytes - jsonExtension.size());
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString EnhancementPresetFiles::Status::localized(const L10nManager& l10n) const {
    const QString text = l10n.text(QString(key));
    if (fileName.isEmpty()) {
        return text;
    }
    return text + QStringLiteral(": ") + platform::text::removingControlCharacters(fileName);
}

EnhancementPresetFiles::EnhancementPresetFiles(platform::FilePanels& panels, const platform::Clock& clock)
    : panels_(panels), clock_(clock) {}

std::optional<EnhancementPresetFiles::Status> EnhancementPresetFiles::exportPreset(
    const EnhancementProfile& effectiveProfile, const std::optional<QString>& activePresetName) const {
    const std::optional<QString> path =
        panels_.runSavePanel({.suggestedName = suggestedExportName(activePresetName), .suffixes = jsonOnly});
    if (!path || path->isEmpty()) {
        return std::nullopt;
    }
    // The document carries the name the file was saved under, whatever
    // preset was active.
    const std::expected<QByteArray, EnhancementPresetDocument::EncodeError> bytes =
        EnhancementPresetDocument::encode(effectiveProfile, baseName(*path), clock_.currentDateTimeUtc());
    if (!bytes) {
        return Status::exportFailed();
    }
    if (!platform::files::atomicReplace(*path, *bytes, 0644)) {
        return Status::exportFailed();
    }
    return Status::exported(lastPathComponent(*path));
}

std::optional<EnhancementPresetFiles::ImportOutcome> EnhancementPresetFiles::importPreset() const {
    const std::optional<QString> path = panels_.runOpenPanel({.suffixes = jsonOnly});
    if (!path || path->isEmpty()) {
        return std::nullopt;
    }
    return importPresetFile(*path);
}

EnhancementPresetFiles::ImportOutcome EnhancementPresetFiles::importPresetFile(const QString& path) const {
    const std::expected<QByteArray, platform::FileError> bytes =
        platform::files::readRegularFileUpTo(path, maximumImportBytes);
    if (!bytes || bytes->isEmpty()) {
        return std::unexpected(Status::importFailed());
    }
    const std::expected<EnhancementProfile, EnhancementPresetDocument::ImportError> profile =
        EnhancementPresetDocument::decode(*bytes);
    if (!profile) {
        if (profile.error().kind() == EnhancementPresetDocument::ImportError::Case::newerVersion) {
            return std::unexpected(Status::importNewer());
        }
        return std::unexpected(Status::importFailed());
    }
    return ImportedFile{.profile = *profile, .name = baseName(path), .fileName = lastPathComponent(path)};
}

QString EnhancementPresetFiles::suggestedExportName(const std::optional<QString>& activePresetName) const {
    if (activePresetName) {
        const QString stem = fileNameStem(*activePresetName);
        if (!stem.isEmpty()) {
            return stem + jsonExtension;
        }
    }
    const platform::LocalDateTime now = platform::toLocalDateTime(clock_.wallNow());
    return QStringLiteral("Ravik-Preset-%1%2%3-%4%5.json")
        .arg(QString::number(now.year), twoDigits(now.month), twoDigits(now.day), twoDigits(now.hour),
             twoDigits(now.minute));
}

std::optional<EnhancementUserPreset> EnhancementPresetFiles::makeImportedPreset(const EnhancementProfile& profile,
                                                                                const QString& name,
                                                                                const QDateTime& now) {
    EnhancementProfile imported = profile;
    imported.enabled = true;
    if (imported.preset == EnhancementPreset::off) {
        imported.preset = EnhancementPreset::custom;
    }
    imported.rotationQuarterTurns = 0;
    imported.compareMode = EnhancementCompareMode::off;
    imported.splitPosition = 0.5F;
    if (!imported.isValid()) {
        return std::nullopt;
    }
    const QString cleanName = platform::text::firstGraphemes(
        platform::text::trimmed(platform::text::removingControlCharacters(name)), maximumImportedNameLength);
    return EnhancementUserPreset{
        .id = platform::randomUuid(),
        .name = cleanName,
        .updatedAt = now.toUTC(),
        .profile = imported,
        .switches = imported.moduleSwitches().dictionary(),
    };
}

QString EnhancementPresetFiles::baseName(const QString& path) {
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

}  // namespace framewell
