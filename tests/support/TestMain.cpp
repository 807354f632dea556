// Shared main of every test binary: widgets run on the offscreen platform and
// an application object exists for the whole run, as in the application.
#include "platform/MainThread.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    (void)framewell::platform::isMainThread();
    return RUN_ALL_TESTS();
}
