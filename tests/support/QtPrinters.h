#pragma once

// Readable failure messages for Qt values in every test. Included in each test
// translation unit through the precompiled header, so gtest's printers are
// the same everywhere.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(QStringView text, std::ostream* out) { *out << '"' << text.toString().toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    if (bytes.size() > 200) {
        *out << "QByteArray(" << bytes.size() << " bytes: " << bytes.left(200).toPercentEncoding(" ").toStdString() << "...)";
        return;
    }
    *out << "QByteArray(\"" << bytes.toPercentEncoding(" ").toStdString() << "\")";
}
inline void PrintTo(const QVariant& value, std::ostream* out) {
    *out << "QVariant(" << value.typeName() << ": " << value.toString().toStdString() << ')';
}
