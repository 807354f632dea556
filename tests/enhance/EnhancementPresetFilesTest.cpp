#include "enhance/enhancement/EnhancementPresetFiles.h"

#include "imaging/enhancement/EnhancementPresetDocument.h"
#include "platform/Clock.h"
#include "platform/FakeFilePanels.h"
#include "platform/FileOps.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"
#include "support/TestL10nTable.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace framewell {
namespace {

using Status = EnhancementPresetFiles::Status;

const QDateTime exportedAt = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);

QByteArray presetDocument(const EnhancementProfile& profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean)) {
    return *EnhancementPresetDocument::encode(profile, QStringLiteral("Doc"), exportedAt);
}

// A valid document padded with trailing blanks to exactly `size` bytes.
QByteArray paddedDocument(qint64 size) {
    QByteArray bytes = presetDocument();
    bytes.append(QByteArray(static_cast<qsizetype>(size) - bytes.size(), ' '));
    return bytes;
}

QJsonObject readJson(const QString& path) { return QJsonDocument::fromJson(*platform::files::readAll(path)).object(); }

class EnhancementPresetFilesTest : public ::testing::Test {
protected:
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = folder.file(name);
        test::writeFile(path, bytes);
        return path;
    }

    platform::VirtualClock clock;
    platform::FakeFilePanels panels;
    EnhancementPresetFiles files{panels, clock};
    test::TempDir folder;
};

TEST_F(EnhancementPresetFilesTest, ImportsFilesUpToTheSizeLimitAndRefusesOthers) {
    ASSERT_EQ(EnhancementPresetFiles::maximumImportBytes, 262'144);
    const QString fifo = folder.file(QStringLiteral("pipe.json"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    struct Case {
        const char* what;
        QString path;
        bool imported;
    };
    for (const Case& c : {
             Case{"exactly the limit", file(QStringLiteral("limit.json"), paddedDocument(262'144)), true},
             Case{"one byte over", file(QStringLiteral("over.json"), paddedDocument(262'145)), false},
             Case{"empty", file(QStringLiteral("empty.json"), {}), false},
             Case{"a FIFO (must not block)", fifo, false},
             Case{"a folder", folder.path(), false},
             Case{"missing", folder.file(QStringLiteral("missing.json")), false},
         }) {
        const EnhancementPresetFiles::ImportOutcome outcome = files.importPresetFile(c.path);
        EXPECT_EQ(outcome.has_value(), c.imported) << c.what;
        if (!outcome) {
            EXPECT_EQ(outcome.error(), Status::importFailed()) << c.what;
        }
    }
}

TEST_F(EnhancementPresetFilesTest, DocumentProblemsEndInTheirOwnStatus) {
    QJsonObject newer = QJsonDocument::fromJson(presetDocument()).object();
    newer.insert(QStringLiteral("version"), 2);
    QJsonObject foreign = newer;
    foreign.insert(QStringLiteral("format"), QStringLiteral("someone-else.preset"));
    struct Case {
        QByteArray bytes;
        Status status;
    };
    for (const Case& c : {
             Case{QJsonDocument(newer).toJson(), Status::importNewer()},
             Case{QJsonDocument(foreign).toJson(), Status::importFailed()},
             Case{"not json at all", Status::importFailed()},
         }) {
        const EnhancementPresetFiles::ImportOutcome outcome =
            files.importPresetFile(file(QStringLiteral("doc.json"), c.bytes));
        ASSERT_FALSE(outcome.has_value()) << c.bytes.toStdString();
        EXPECT_EQ(outcome.error(), c.status) << c.bytes.toStdString();
    }
}

TEST_F(EnhancementPresetFilesTest, AnImportedPresetKeepsTheFirstFortyCharactersOfTheFileName) {
    // 50 user-perceived characters, two of them several code units long.
    const QString accented = QStringLiteral("e\u0301");
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const QString name = QString(38, u'a') + accented + flag + QString(10, u'b');
    const QString path = file(name + QStringLiteral(".json"), presetDocument());

    const EnhancementPresetFiles::ImportOutcome outcome = files.importPresetFile(path);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->name, name);
    EXPECT_EQ(outcome->fileName, name + QStringLiteral(".json"));
    const std::optional<EnhancementUserPreset> preset =
        EnhancementPresetFiles::makeImportedPreset(outcome->profile, outcome->name, exportedAt);
    ASSERT_TRUE(preset.has_value());
    EXPECT_EQ(preset->name, QString(38, u'a') + accented + flag);
    EXPECT_EQ(preset->profile, outcome->profile);
}

TEST_F(EnhancementPresetFilesTest, AnImportedPresetIsAFreshUsableCopy) {
    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    profile.compareMode = EnhancementCompareMode::splitVertical;
    profile.splitPosition = 0.8F;
    profile.rotationQuarterTurns = 2;
    const QDateTime now = exportedAt.addSecs(60);

    const std::optional<EnhancementUserPreset> first =
        EnhancementPresetFiles::makeImportedPreset(profile, QStringLiteral(" \u202ENight\n "), now);
    const std::optional<EnhancementUserPreset> second =
        EnhancementPresetFiles::makeImportedPreset(profile, QStringLiteral("Night"), now);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->name, QStringLiteral("Night"));
    EXPECT_EQ(first->updatedAt, now);
    EXPECT_EQ(first->profile.compareMode, EnhancementCompareMode::off);
    EXPECT_EQ(first->profile.splitPosition, 0.5F);
    EXPECT_EQ(first->profile.rotationQuarterTurns, 0);
    EXPECT_TRUE(first->profile.enabled);
    EXPECT_EQ(first->switches, first->profile.moduleSwitches().dictionary());

    EnhancementProfile off = EnhancementProfile::defaultProfile();
    off.enabled = false;
    off.preset = EnhancementPreset::off;
    const std::optional<EnhancementUserPreset> fromOff =
        EnhancementPresetFiles::makeImportedPreset(off, QStringLiteral("Off"), now);
    ASSERT_TRUE(fromOff.has_value());
    EXPECT_EQ(fromOff->profile.preset, EnhancementPreset::custom);

    profile.clean.denoise = 2.0F;
    EXPECT_FALSE(EnhancementPresetFiles::makeImportedPreset(profile, QStringLiteral("Loud"), now).has_value());
}

TEST_F(EnhancementPresetFilesTest, ExportWritesTheDocumentUnderTheSavedName) {
    const QString path = folder.file(QStringLiteral("Evening.json"));
    test::writeFile(path, "an older file in the way");
    panels.saveAnswers.push_back(path);
    const EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::supersampleAA);

    EXPECT_EQ(files.exportPreset(profile, QStringLiteral("Night")), Status::exported(QStringLiteral("Evening.json")));
    ASSERT_EQ(panels.saveRequests.size(), 1U);
    EXPECT_EQ(panels.saveRequests[0].suggestedName, QStringLiteral("Night.json"));
    EXPECT_EQ(panels.saveRequests[0].suffixes, QStringList{QStringLiteral("json")});
    const QJsonObject written = readJson(path);
    EXPECT_EQ(written.value(QStringLiteral("name")).toString(), QStringLiteral("Evening"));
    const std::expected<EnhancementProfile, EnhancementPresetDocument::ImportError> back =
        EnhancementPresetDocument::decode(*platform::files::readAll(path));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->preset, EnhancementPreset::supersampleAA);
}

TEST_F(EnhancementPresetFilesTest, ExportFailuresLeaveNothingBehind) {
    EnhancementProfile invalid = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    invalid.detail.sharpness = 5.0F;
    const QString invalidPath = folder.file(QStringLiteral("invalid.json"));
    const QString unwritable = folder.file(QStringLiteral("no-such-folder/out.json"));
    panels.saveAnswers = {invalidPath, unwritable};

    EXPECT_EQ(files.exportPreset(invalid, std::nullopt), Status::exportFailed());
    EXPECT_FALSE(QFile::exists(invalidPath));
    EXPECT_EQ(files.exportPreset(EnhancementProfile::defaultProfile(), std::nullopt), Status::exportFailed());
    EXPECT_FALSE(QFile::exists(unwritable));
}

TEST_F(EnhancementPresetFilesTest, CancelledPanelsChangeNothing) {
    EXPECT_EQ(files.exportPreset(EnhancementProfile::defaultProfile(), std::nullopt), std::nullopt);
    EXPECT_FALSE(files.importPreset().has_value());
    ASSERT_EQ(panels.openRequests.size(), 1U);
    EXPECT_EQ(panels.openRequests[0].suffixes, QStringList{QStringLiteral("json")});

    panels.openAnswers.push_back(file(QStringLiteral("Chosen.json"), presetDocument()));
    const std::optional<EnhancementPresetFiles::ImportOutcome> chosen = files.importPreset();
    ASSERT_TRUE(chosen && chosen->has_value());
    EXPECT_EQ((*chosen)->name, QStringLiteral("Chosen"));
}

TEST_F(EnhancementPresetFilesTest, SuggestedNamesAreSafeFileNames) {
    const platform::LocalDateTime local = platform::toLocalDateTime(clock.wallNow());
    const QString dated = QStringLiteral("Ravik-Preset-%1%2%3-%4%5.json")
                              .arg(local.year)
                              .arg(local.month, 2, 10, QLatin1Char('0'))
                              .arg(local.day, 2, 10, QLatin1Char('0'))
                              .arg(local.hour, 2, 10, QLatin1Char('0'))
                              .arg(local.minute, 2, 10, QLatin1Char('0'));
    struct Case {
        std::optional<QString> active;
        QString suggested;
    };
    for (const Case& c : {
             Case{std::nullopt, dated},
             Case{QStringLiteral("Night"), QStringLiteral("Night.json")},
             Case{QStringLiteral("../../etc/passwd"), QStringLiteral("....etcpasswd.json")},
             Case{QStringLiteral("a\\b\u202Ec\n\td"), QStringLiteral("abcd.json")},
             Case{QStringLiteral(" / \n "), dated},
         }) {
        EXPECT_EQ(files.suggestedExportName(c.active), c.suggested) << c.active.value_or(QString()).toStdString();
    }
    const QString longName = files.suggestedExportName(QString(300, QChar(0x00E9)));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".json")));
}

TEST_F(EnhancementPresetFilesTest, BaseNamesDropOnlyTheLastExtension) {
    for (const auto& [path, base] : std::initializer_list<std::pair<QString, QString>>{
             {QStringLiteral("/p/Night.json"), QStringLiteral("Night")},
             {QStringLiteral("/p/a.b.json"), QStringLiteral("a.b")},
             {QStringLiteral("/p/.json"), QStringLiteral(".json")},
             {QStringLiteral("/p/plain"), QStringLiteral("plain")},
         }) {
        EXPECT_EQ(EnhancementPresetFiles::baseName(path), base);
    }
}

TEST_F(EnhancementPresetFilesTest, StatusTextsNameTheFileWhenTheyHaveOne) {
    const test::TestL10nTable table(QJsonObject{
        {QStringLiteral("video_enhancement.preset.status_exported"), QStringLiteral("Preset exported")},
        {QStringLiteral("video_enhancement.preset.status_import_failed"), QStringLiteral("Import failed")},
    });
    EXPECT_EQ(Status::exported(QStringLiteral("Evening.json")).localized(table.manager()),
              QStringLiteral("Preset exported: Evening.json"));
    EXPECT_EQ(Status::exported(QStringLiteral("Eve\nning.json")).localized(table.manager()),
              QStringLiteral("Preset exported: Evening.json"));
    EXPECT_EQ(Status::importFailed().localized(table.manager()), QStringLiteral("Import failed"));
    EXPECT_EQ(Status::importNewer().localized(table.manager()),
              QStringLiteral("video_enhancement.preset.status_import_newer"));
}

}  // namespace
}  // namespace framewell
