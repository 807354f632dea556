#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace framewell::test {

// What an outside program did when run by runTool.
struct ToolRun {
    bool started = false;   // the program could be started
    bool finished = false;  // it exited by itself (not killed, not crashed) within the bound
    int exitCode = -1;
    QByteArray out;
    QByteArray err;  // its standard error; why it did not start or finish when it did not
};

// Runs `program` with an argument list (no shell) and an empty standard
// input, in this process's environment with `overrides` inserted on top.
// Waits at most `startTimeoutMs` for it to start and `finishTimeoutMs` for it
// to finish; a program still running at the bound is killed.
ToolRun runTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& overrides = QProcessEnvironment(), int startTimeoutMs = 10'000,
                int finishTimeoutMs = 30'000);

// The full path of the program `name` on PATH; none when it is not installed.
// Under CI (CI=true) a missing program also fails the running test, so a
// peer test that skips without its tool still fails there.
std::optional<QString> findTool(const QString& name);

// Whether this run is CI's (CI=true), where every peer tool is installed.
bool peerToolsRequired();

// A python3 that runs `imports` (e.g. "import icu"): the one on PATH, else
// the distribution's own, for which the install script installs the
// modules. None when neither does; under CI, as findTool, that fails the test.
std::optional<QString> findPythonWith(const QString& imports);

}  // namespace framewell::test

// Leaves the running test when `available` is false: as a failure under CI,
// where the install script provides every peer tool, else as a skip.
#define RAVIK_REQUIRE_PEER_TOOLS(available, what)                                        \
    if (!(available)) {                                                                  \
        if (::framewell::test::peerToolsRequired()) GTEST_FAIL() << what << " missing"; \
        GTEST_SKIP() << what << " is not installed";                                     \
    }

namespace framewell::test {

}  // namespace framewell::test
