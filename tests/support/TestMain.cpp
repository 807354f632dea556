// Shared main of every test binary: widgets run on the offscreen platform, an
// application object exists for the whole run as in the application, and the
// user folders point into a throw-away folder so no test touches the real
// settings, logs or temporary files of the user running it.
#include "platform/MainThread.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A death test's child runs this main again with its parent's folders in
    // its environment; a folder of its own would outlive it, since it ends
    // without returning.
    std::optional<QTemporaryDir> home;
    if (std::getenv("RAVIK_TEST_HOME") == nullptr) {
        home.emplace();
        if (!home->isValid()) {
            return 2;
        }
        ::setenv("RAVIK_TEST_HOME", QFile::encodeName(home->path()).constData(), 1);
        const auto point = [&home](const char* variable, const char* folder) {
            const QString path = home->filePath(QString::fromLatin1(folder));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            ::setenv(variable, QFile::encodeName(path).constData(), 1);
        };
        point("XDG_CONFIG_HOME", "config");
        point("XDG_DATA_HOME", "data");
        point("XDG_CACHE_HOME", "cache");
        point("XDG_RUNTIME_DIR", "runtime");
    }

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    (void)framewell::platform::isMainThread();
    return RUN_ALL_TESTS();
}
