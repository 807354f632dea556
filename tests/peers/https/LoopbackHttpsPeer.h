#pragma once

// The pieces of a test against a real HTTPS server on 127.0.0.1:443: the
// server as a child process, and the TLS identities `openssl req` makes for
// it. Every wait is bounded.

#include "support/TaskRunner.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>

#include <gtest/gtest.h>

namespace framewell::test {

// A server process of the test, stopped by its process id.
class PeerProcess {
public:
    ~PeerProcess() { stop(); }

    // Starts `program` and waits (bounded) for `readyText` on its output.
    bool start(const QString& program, const QStringList& arguments, const QByteArray& readyText) {
        output_.clear();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, arguments);
        if (!process_.waitForStarted(10'000)) {
            return false;
        }
        return runEventLoopUntil([&] {
            output_ += process_.readAll();
            return output_.contains(readyText) || process_.state() == QProcess::NotRunning;
        }) && output_.contains(readyText);
    }

    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10'000);
        }
    }

    QByteArray output() { return output_ + process_.readAll(); }

private:
    QProcess process_;
    QByteArray output_;
};

// One TLS identity made by `openssl req`: a key and a certificate for
// `altNames`, signed by `issuer`, or a CA of its own when `issuer` is null.
struct Identity {
    QString key;
    QString certificate;
};

inline bool makeIdentity(const QString& openssl, const TempDir& dir, const QString& name, const QString& subject,
                  const QString& altNames, const Identity* issuer, Identity& out) {
    out = {dir.file(name + QStringLiteral(".key")), dir.file(name + QStringLiteral(".pem"))};
    QStringList arguments{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-nodes")};
    arguments << QStringLiteral("-newkey") << QStringLiteral("ec") << QStringLiteral("-pkeyopt")
              << QStringLiteral("ec_paramgen_curve:P-256") << QStringLiteral("-days") << QStringLiteral("2")
              << QStringLiteral("-subj") << subject << QStringLiteral("-keyout") << out.key << QStringLiteral("-out")
              << out.certificate;
    if (issuer == nullptr) {
        arguments << QStringLiteral("-addext") << QStringLiteral("basicConstraints=critical,CA:TRUE")
                  << QStringLiteral("-addext") << QStringLiteral("keyUsage=critical,keyCertSign,cRLSign");
    } else {
        arguments << QStringLiteral("-addext") << QStringLiteral("subjectAltName=") + altNames
                  << QStringLiteral("-addext") << QStringLiteral("basicConstraints=critical,CA:FALSE")
                  << QStringLiteral("-addext") << QStringLiteral("extendedKeyUsage=serverAuth")
                  << QStringLiteral("-CA") << issuer->certificate << QStringLiteral("-CAkey") << issuer->key;
    }
    const ToolRun run = runTool(openssl, arguments);
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    return run.finished && run.exitCode == 0;
}

inline QList<QSslCertificate> certificatesIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}
}  // namespace framewell::test
