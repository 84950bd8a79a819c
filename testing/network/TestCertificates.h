#pragma once
// Throwaway certificate authorities and server certificates for the local
// HTTPS test servers, and a P-384 signing key as the lens server's, all made
// fresh in memory (OpenSSL) by each test program.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <memory>

namespace QuorTesting {

struct ServerIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const QString& name = QStringLiteral("Quor Test CA"));
    // The authority saved before as certificatePem() and keyPem(); throws std::runtime_error
    // when they are no authority's certificate and key, or do not belong together.
    TestCertificateAuthority(const QByteArray& certificatePem, const QByteArray& keyPem);
    ~TestCertificateAuthority();

    QSslCertificate certificate() const { return certificate_; }
    QByteArray certificatePem() const { return certificate_.toPem(); }
    // The private key, unencrypted (PKCS #8 PEM): for a file only its user may read.
    QByteArray keyPem() const;
    // A server certificate for 127.0.0.1 and localhost, signed by this authority.
    ServerIdentity issueServerIdentity() const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
    QSslCertificate certificate_;
};

// An ECDSA key on P-384 as the lens server signs with.
class TestSigningKey {
public:
    TestSigningKey();
    // The key saved before as keyPem(); throws std::runtime_error unless it is a P-384 key.
    explicit TestSigningKey(const QByteArray& keyPem);
    ~TestSigningKey();

    // The private key, unencrypted (PKCS #8 PEM): for a file only its user may read.
    QByteArray keyPem() const;

    // Base64 of the DER SubjectPublicKeyInfo (160 characters).
    QString publicKeyBase64() const;
    // The DER signature of a 48-byte hash, as base64.
    QString signHash(const QByteArray& hash) const;
    // r and s of a signature of the hash, big-endian without leading zeros.
    std::pair<QByteArray, QByteArray> signHashRaw(const QByteArray& hash) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

}  // namespace QuorTesting
