#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace framewell::platform {

// What a child process cost once it has ended: the processor time the kernel
// accounted to it (all of its threads, and the children it waited for) and
// the wall time from start to end.
struct ChildProcessUsage {
    int exitCode = -1;  // -1 when it did not exit normally (ended by a signal)
    double userSeconds = 0;
    double systemSeconds = 0;
    double wallSeconds = 0;

    double cpuSeconds() const { return userSeconds + systemSeconds; }

    // Starts `program` with `arguments` (no shell; the program is never
    // looked up in PATH, so it must be an absolute path), its input from
    // /dev/null and its output and error output into the file at
    // `outputPath` (created with mode 0600, replaced; /dev/null when empty),
    // and waits for it to end. None when it could not be started.
    static std::optional<ChildProcessUsage> run(const QString& program, const QStringList& arguments,
                                                const QString& outputPath = {});
};

}  // namespace framewell::platform
