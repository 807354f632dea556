#include "support/ToolRunner.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace framewell::test {

ToolRun runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& overrides,
                int startTimeoutMs, int finishTimeoutMs) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(overrides);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(startTimeoutMs)) {
        run.err = process.errorString().toUtf8();
        return run;
    }
    run.started = true;
    process.closeWriteChannel();
    if (!process.waitForFinished(finishTimeoutMs)) {
        process.kill();
        process.waitForFinished(startTimeoutMs);
        run.err = "timed out";
        return run;
    }
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

std::optional<QString> findTool(const QString& name) {
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        // The install script installs every peer tool, so under CI a missing
        // one fails the test that wanted it instead of letting it skip.
        if (peerToolsRequired()) {
            ADD_FAILURE() << name.toStdString() << " is not installed; CI runs every peer test";
        }
        return std::nullopt;
    }
    return path;
}

bool peerToolsRequired() { return qEnvironmentVariable("CI") == QLatin1String("true"); }

std::optional<QString> findPythonWith(const QString& imports) {
    const std::optional<QString> onPath = findTool(QStringLiteral("python3"));
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    if (onPath) {
        candidates.prepend(*onPath);
    }
    for (const QString& candidate : candidates) {
        const ToolRun run = runTool(candidate, {QStringLiteral("-c"), imports});
        if (run.finished && run.exitCode == 0) {
            return candidate;
        }
    }
    if (peerToolsRequired()) {
        ADD_FAILURE() << "no python3 runs \"" << imports.toStdString() << "\"; CI runs every peer test";
    }
    return std::nullopt;
}

}  // namespace framewell::test
