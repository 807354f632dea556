#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace framewell::test {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Writes `bytes` to <root>/<relative>, creating the folders on the way.
inline void writeFileUnder(const QString& root, const QString& relative, const QByteArray& bytes) {
    const QString path = root + QLatin1Char('/') + relative;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    writeFile(path, bytes);
}

// A symbolic link at <root>/<relative> holding `target` as written (relative
// to the link's folder, as sysfs writes them), creating the folders on the way.
inline void makeSymlinkUnder(const QString& root, const QString& relative, const QString& target) {
    const QString path = root + QLatin1Char('/') + relative;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
}

inline QByteArray contentOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Permission bits of the path itself (a symlink is not followed).
inline unsigned modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

}  // namespace framewell::test
