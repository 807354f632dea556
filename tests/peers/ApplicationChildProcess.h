#pragma once

#include "platform/UserDefaults.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace framewell::test {

// A private set of the folders the application reads from the environment
// (home, settings, data, cache, runtime and the videos folder), made under
// `root`, so a child application touches nothing of the user's.
class IsolatedApplicationFolders {
public:
    explicit IsolatedApplicationFolders(const QString& root);
    const QProcessEnvironment& environment() const { return environment_; }
    QString videos() const { return videos_; }
    // Stores a setting where the application will read it, as the user's
    // earlier choice.
    void setSetting(const QString& key, const platform::DefaultsValue& value) const;

private:
    QProcessEnvironment environment_;
    QString videos_;
};

// The application as ApplicationAssembly wires it, started as a child
// process (tests/peers/children/ApplicationChild.cpp) with a script of
// arguments. Reads its "key=value" lines; kills it by its pid when the test
// ends with it still running.
class ApplicationChildProcess {
public:
    // The child program beside this test binary; none when it is not built.
    static std::optional<QString> program();

    ApplicationChildProcess(const QProcessEnvironment& environment, const QStringList& arguments);
    ~ApplicationChildProcess();
    ApplicationChildProcess(const ApplicationChildProcess&) = delete;
    ApplicationChildProcess& operator=(const ApplicationChildProcess&) = delete;

    bool started() const { return started_; }
    // The value of the first line "key=value" printed with that key, waiting
    // at most `boundMs` for it; none when it did not come in time.
    std::optional<QString> waitFor(const QString& key, int boundMs);
    // Whether the line "key=value" was printed, waiting at most `boundMs`.
    bool waitFor(const QString& key, const QString& value, int boundMs);
    // True when the child ended by itself within `boundMs` with status 0.
    bool waitForCleanExit(int boundMs);
    // SIGKILL, as a crash would end it; waits until it is gone.
    void killNow();
    // Everything it printed so far (standard output and error), for messages.
    QString transcript() const;

private:
    void readAvailable();
    // The first line `matches` accepts, waiting at most `boundMs`.
    std::optional<QString> waitForLine(const std::function<bool(const QString&)>& matches, int boundMs);

    std::unique_ptr<QProcess> process_;
    bool started_ = false;
    QStringList lines_;
    QString partial_;
    QString errors_;
};

}  // namespace framewell::test
