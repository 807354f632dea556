#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace framewell::platform {

namespace {
std::atomic<QThread*> firstAsker{nullptr};
}

bool isMainThread() {
    QThread* const current = QThread::currentThread();
    if (auto* app = QCoreApplication::instance()) {
        return app->thread() == current;
    }
    QThread* expected = nullptr;
    firstAsker.compare_exchange_strong(expected, current);
    return firstAsker.load() == current;
}

void assertMainThread() {
#ifndef NDEBUG
    if (!isMainThread()) {
        std::fputs("framewell: main-thread code called off the main thread\n", stderr);
        std::abort();
    }
#endif
}

}  // namespace framewell::platform
