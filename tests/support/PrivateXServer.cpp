#include "support/PrivateXServer.h"

#include <QElapsedTimer>
#include <QProcess>

namespace framewell::test {

namespace {

constexpr int serverBoundMs = 10'000;

}  // namespace

PrivateXServer::PrivateXServer(const QString& program) {
    // The server claims a free display number itself (from the lowest free
    // one up) and writes it to standard output once it accepts clients: a
    // number chosen here could be taken by another test's server starting at
    // the same moment, whose socket would then pass for this one's.
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
    if (!process->waitForStarted(serverBoundMs)) {
        return;
    }
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    while (!answer.contains('\n') && process->state() == QProcess::Running && waited.elapsed() < serverBoundMs) {
        process->waitForReadyRead(100);
        answer += process->readAllStandardOutput();
    }
    bool isNumber = false;
    const int number = answer.trimmed().toInt(&isNumber);
    if (isNumber && process->state() == QProcess::Running) {
        display_ = QStringLiteral(":%1").arg(number);
        process_ = std::move(process);
        running_ = true;
    } else {
        process->kill();
        process->waitForFinished(serverBoundMs);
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
