#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace framewell::test {

// A TLS server identity no client trusts: a self-signed certificate for
// "localhost" and 127.0.0.1 and its private key. Generated when first asked
// for in a process, so no key is kept in the source tree.
struct SelfSignedIdentity {
    QSslCertificate certificate;  // CN=localhost, subjectAltName DNS:localhost, IP:127.0.0.1, valid one day
    QSslKey key;                  // EC P-256
    QString error;                // why generation failed; empty when both are set

    bool isValid() const { return error.isEmpty(); }

    // The one identity of this process; safe to call from any thread.
    static const SelfSignedIdentity& localhost();
};

}  // namespace framewell::test
