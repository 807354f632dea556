#include "support/SelfSignedIdentity.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <expected>
#include <memory>

namespace framewell::test {

namespace {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};

using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

constexpr long kValiditySeconds = 24L * 60 * 60;

// `step` and the reason OpenSSL gives for the last failure (clearing its
// error queue).
QString failure(const char* step) {
    QString text = QString::fromLatin1(step);
    unsigned long code = 0;
    while ((code = ERR_get_error()) != 0) {
        char reason[256] = {};
        ERR_error_string_n(code, reason, sizeof reason);
        text += QStringLiteral(": ") + QString::fromLatin1(reason);
    }
    return text;
}

// What `write` puts into a memory BIO, as bytes.
template <typename Write>
std::expected<QByteArray, QString> toPem(Write write, const char* step) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) {
        return std::unexpected(failure(step));
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    if (size <= 0 || data == nullptr) {
        return std::unexpected(failure(step));
    }
    return QByteArray(data, static_cast<qsizetype>(size));
}

bool addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_nconf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

SelfSignedIdentity generate() {
    SelfSignedIdentity identity;
    const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        identity.error = failure("generating the P-256 key");
        return identity;
    }

    const Certificate certificate(X509_new());
    // A random positive serial number, as issuers are expected to use.
    const Bignum serial(BN_new());
    if (!certificate || !serial || X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
        BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) == nullptr ||
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValiditySeconds) == nullptr ||
        X509_set_pubkey(certificate.get(), key.get()) != 1) {
        identity.error = failure("filling in the certificate");
        return identity;
    }
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                                   -1, -1, 0) != 1 ||
        X509_set_issuer_name(certificate.get(), subject) != 1) {
        identity.error = failure("naming the certificate");
        return identity;
    }
    if (!addExtension(certificate.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")) {
        identity.error = failure("adding the subject alternative names");
        return identity;
    }
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
        identity.error = failure("signing the certificate");
        return identity;
    }

    const auto certificatePem =
        toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); }, "writing the certificate");
    const auto keyPem = toPem(
        [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); },
        "writing the key");
    if (!certificatePem || !keyPem) {
        identity.error = !certificatePem ? certificatePem.error() : keyPem.error();
        return identity;
    }
    identity.certificate = QSslCertificate(*certificatePem, QSsl::Pem);
    identity.key = QSslKey(*keyPem, QSsl::Ec, QSsl::Pem);
    if (identity.certificate.isNull() || identity.key.isNull()) {
        identity.error = QStringLiteral("Qt could not read the generated certificate or key");
    }
    return identity;
}

}  // namespace

const SelfSignedIdentity& SelfSignedIdentity::localhost() {
    static const SelfSignedIdentity identity = generate();
    return identity;
}

}  // namespace framewell::test
