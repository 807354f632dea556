#pragma once

namespace framewell::platform {

// True on the thread that created the QCoreApplication (or, before one
// exists, on the thread that first asked).
bool isMainThread();

// Aborts in debug builds when called off the main thread; a no-op in release.
void assertMainThread();

}  // namespace framewell::platform
