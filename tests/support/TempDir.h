#pragma once

#include <QTemporaryDir>
#include <QString>

#include <gtest/gtest.h>

namespace framewell::test {

// A fresh folder for one test, removed afterwards.
class TempDir {
public:
    TempDir() { EXPECT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

}  // namespace framewell::test
