#include "support/PrivateXServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace framewell::test {

namespace {

constexpr int serverBoundMs = 10'000;

}  // namespace

PrivateXServer::PrivateXServer(const QString& program) {
    for (int number = 90; number < 130 && !running_; ++number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (QFileInfo::exists(socket) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
            continue;
        }
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                                 QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!process->waitForStarted(serverBoundMs)) {
            continue;
        }
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(socket) && process->state() == QProcess::Running &&
               waited.elapsed() < serverBoundMs) {
            QThread::msleep(20);
        }
        if (QFileInfo::exists(socket) && process->state() == QProcess::Running) {
            display_ = QStringLiteral(":%1").arg(number);
            process_ = std::move(process);
            running_ = true;
        } else {
            process->kill();
            process->waitForFinished(serverBoundMs);
        }
    }
}

PrivateXServer::~PrivateXServer() {
    if (process_) {
        process_->terminate();
        if (!process_->waitForFinished(serverBoundMs)) {
            process_->kill();
            process_->waitForFinished(serverBoundMs);
        }
    }
}

}  // namespace framewell::test
