// Every text key the application's code asks for has an English entry, so no
// dialog, menu or message ever shows a bare key (or nothing) to an English
// reader. The keys are collected from the sources themselves, so the check
// stays true as code is added.
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <map>

namespace framewell {
namespace {

const QString sourceRoot = QStringLiteral(RAVIK_SOURCE_DIR);

// Dotted literals that look like text keys but name something else.
const QSet<QString> notTextKeys = {
    // PulseAudio device property names read from the sound server.
    QStringLiteral("device.bus"),
    QStringLiteral("device.bus_path"),
    QStringLiteral("device.product.id"),
    QStringLiteral("device.serial"),
    QStringLiteral("device.vendor.id"),
};
// Keys the code builds at run time from parts (a stem plus an enumeration's
// raw value or a suffix), so no literal names them: "bitrate.<raw>",
// "game_event.<raw>", "mode.<stem>_short" and "mode.<stem>_desc". The tests
// of those enumerations check each built key against the English table.

QSet<QString> englishKeys() {
    QFile file(sourceRoot + QStringLiteral("/resources/l10n/en.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    const QStringList keys = table.keys();
    return {keys.begin(), keys.end()};
}

// A versioned settings name ("recording.hw_encoder.v1") or a file name.
bool namesSomethingElse(const QString& literal) {
    static const QRegularExpression shape(QStringLiteral(R"(\.(v\d+|json|txt|log|lock|sock|png|zip)$)"));
    return notTextKeys.contains(literal) || shape.match(literal).hasMatch();
}

// Text keys asked for in the sources, each with the first place that asks:
// a dotted literal passed straight to a lookup (text(...), localized(...),
// and helpers named like them), and any dotted literal in one of the
// namespaces the English table uses (tables of keys, key constants, switch
// arms that answer a key).
std::map<QString, QString> requestedKeys(const QSet<QString>& namespaces) {
    static const QString key = QStringLiteral(R"re("([a-z][a-z0-9_]*(?:\.[a-z0-9_]+)+)")re");
    static const QRegularExpression lookup(
        QStringLiteral(R"(\b\w*(?:text|Text|localized|Localized)\s*\(\s*(?:QStringLiteral\(|QString::fromLatin1\(|QLatin1String\(|u)?\s*)") +
        key);
    static const QRegularExpression literal(key);
    std::map<QString, QString> requested;
    QDirIterator files(sourceRoot + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "unreadable source " << path.toStdString();
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        const QString where = path.mid(sourceRoot.size() + 1);
        for (auto match = lookup.globalMatch(text); match.hasNext();) {
            requested.emplace(match.next().captured(1), where);
        }
        for (auto match = literal.globalMatch(text); match.hasNext();) {
            const QString candidate = match.next().captured(1);
            if (namespaces.contains(candidate.section(QLatin1Char('.'), 0, 0)) && !namesSomethingElse(candidate)) {
                requested.emplace(candidate, where);
            }
        }
    }
    return requested;
}

TEST(L10nKeyCoverageTest, EveryKeyTheCodeAsksForHasAnEnglishEntry) {
    const QSet<QString> english = englishKeys();
    ASSERT_FALSE(english.isEmpty());
    QSet<QString> namespaces;
    for (const QString& key : english) {
        namespaces.insert(key.section(QLatin1Char('.'), 0, 0));
    }
    const std::map<QString, QString> requested = requestedKeys(namespaces);
    // The scan must see the application's lookups at all (the dialogs of
    // quitting among them) or it proves nothing.
    ASSERT_TRUE(requested.contains(QStringLiteral("menu.recording_alert_title")));
    ASSERT_TRUE(requested.contains(QStringLiteral("common.cancel")));
    for (const auto& [key, where] : requested) {
        EXPECT_TRUE(english.contains(key)) << "no English text for \"" << key.toStdString() << "\" (asked in "
                                           << where.toStdString() << ")";
    }
}

}  // namespace
}  // namespace framewell
