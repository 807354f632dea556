#include "support/ToolRunner.h"

#include <QProcess>
#include <QStandardPaths>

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
        return std::nullopt;
    }
    return path;
}

}  // namespace framewell::test
