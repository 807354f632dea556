#pragma once

#include <QString>

#include <memory>

class QProcess;

namespace framewell::test {

// An X server of the running test's own (Xvfb, 1280×800, no TCP) on a free
// display number the server claims itself, stopped by its process id when
// this ends.
class PrivateXServer {
public:
    // `program` is the Xvfb executable.
    explicit PrivateXServer(const QString& program);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return running_; }
    // As DISPLAY names it (":1").
    QString display() const { return display_; }

private:
    std::unique_ptr<QProcess> process_;
    QString display_;
    bool running_ = false;
};

}  // namespace framewell::test
