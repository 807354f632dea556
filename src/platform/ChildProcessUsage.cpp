#include "platform/ChildProcessUsage.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace framewell::platform {

namespace {

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// posix_spawn file actions, released on every path out.
class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

std::optional<ChildProcessUsage> ChildProcessUsage::run(const QString& program, const QStringList& arguments,
                                                         const QString& outputPath) {
    if (!QDir::isAbsolutePath(program)) return std::nullopt;

    // Everything the child needs is built before it starts: nothing is
    // allocated between spawning and exec.
    std::vector<QByteArray> storage;
    storage.reserve(std::size_t(arguments.size()) + 1);
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments) storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray& item : storage) argv.push_back(item.data());
    argv.push_back(nullptr);
    const QByteArray output = outputPath.isEmpty() ? QByteArrayLiteral("/dev/null") : QFile::encodeName(outputPath);

    FileActions actions;
    if (!actions.ok()) return std::nullopt;
    if (posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), 1, 2) != 0) {
        return std::nullopt;
    }

    const auto startedAt = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) return std::nullopt;

    int status = 0;
    rusage usage{};
    pid_t waited = 0;
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    const auto endedAt = std::chrono::steady_clock::now();
    if (waited != pid) return std::nullopt;

    ChildProcessUsage result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.userSeconds = seconds(usage.ru_utime);
    result.systemSeconds = seconds(usage.ru_stime);
    result.wallSeconds = std::chrono::duration<double>(endedAt - startedAt).count();
    return result;
}

}  // namespace framewell::platform
