#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

namespace framewell::test {

// The application's own English text for `key`, as an English reader sees
// it; fails the running test when the table has none.
inline QString englishText(const char* key) {
    static const QJsonObject table = [] {
        QFile file(QStringLiteral(":/l10n/en.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }();
    const QString text = table.value(QString::fromLatin1(key)).toString();
    EXPECT_FALSE(text.isEmpty()) << "no English text for " << key;
    return text;
}

}  // namespace framewell::test
