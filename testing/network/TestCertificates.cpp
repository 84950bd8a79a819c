/*
 * Makes EC keys and X.509 certificates with OpenSSL in memory and hands them on as Qt objects, PEM
 * text or base64. PEM is the bridge between the two libraries: a certificate is written to a
 * memory BIO and parsed again by Qt. An authority keeps its OpenSSL key and certificate for as
 * long as it lives and signs each server certificate with them, while a server's own key and
 * certificate are freed once copied into the identity. A check that fails throws
 * std::runtime_error.
 */
#include "testing/network/TestCertificates.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>

namespace QuorTesting {
namespace {

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

EVP_PKEY* makeKey(const char* curve) {
    EVP_PKEY* key = EVP_EC_gen(curve);
    check(key != nullptr, "key generation");
    return key;
}

// BIO_get_mem_ptr only lends the BIO's buffer, so the bytes are copied here and the caller may
// free the BIO afterwards.
QByteArray bioBytes(BIO* bio) {
    BUF_MEM* memory = nullptr;
    BIO_get_mem_ptr(bio, &memory);
    return QByteArray(memory->data, static_cast<int>(memory->length));
}

QByteArray pemOf(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    QByteArray pem = bioBytes(bio);
    BIO_free(bio);
    return pem;
}

// The context tells OpenSSL which certificates are subject and issuer. X509_add_ext stores a copy,
// at the end for -1, so the extension made here is freed here.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A null issuer makes a self-signed authority, and issuerKey must then be the subject's own key.
// The caller owns the certificate returned.
X509* makeCertificate(EVP_PKEY* subjectKey, const QString& commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    X509* certificate = X509_new();
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Both times are offsets in seconds from now. Starting a day back keeps the certificate valid
    // for a client whose clock runs somewhat behind; the end, 315,360,000 seconds ahead, still
    // fits a 32-bit long.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 10L * 365 * 24 * 3600);
    X509_set_pubkey(certificate, subjectKey);
    X509_NAME* name = X509_get_subject_name(certificate);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1,
                               -1, 0);
    // The name is copied, so the common name must already be in it: a self-signed certificate
    // takes its own subject as issuer.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509* issuerCert = issuer ? issuer : certificate;
    if (!issuer) {
        addExtension(certificate, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        // Clients match the host they connect to against these names, so a client using the
        // address and one using localhost both accept the certificate.
        addExtension(certificate, issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(certificate, issuerCert, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field and extension set above.
    check(X509_sign(certificate, issuerKey, EVP_sha256()) > 0, "signing");
    return certificate;
}

QByteArray privateKeyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) > 0, "key export");
    QByteArray pem = bioBytes(bio);
    BIO_free(bio);
    return pem;
}

// The BIO reads the caller's bytes in place, so it is freed before they can go. The caller owns
// the key returned.
EVP_PKEY* readPrivateKey(const QByteArray& pem) {
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    check(bio != nullptr, "key import");
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    check(key != nullptr, "no private key in the PEM text");
    return key;
}

// The curve must be spelled as OpenSSL reports it, so secp384r1 and not P-384. A key without a
// group name gives false.
bool onCurve(EVP_PKEY* key, const char* curve) {
    char name[64] = {};
    size_t length = 0;
    return EVP_PKEY_get_group_name(key, name, sizeof name, &length) == 1 && std::string(name) == curve;
}

}  // namespace

// Both free functions accept null, so a constructor that throws halfway still releases what it had
// stored by then.
struct TestCertificateAuthority::Key {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    ~Key() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

TestCertificateAuthority::TestCertificateAuthority(const QString& name) : key_(std::make_unique<Key>()) {
    key_->key = makeKey("P-256");
    key_->certificate = makeCertificate(key_->key, name, nullptr, key_->key, 1);
    certificate_ = QSslCertificate(pemOf(key_->certificate), QSsl::Pem);
}

TestCertificateAuthority::TestCertificateAuthority(const QByteArray& certificatePem, const QByteArray& keyPem)
    : key_(std::make_unique<Key>()) {
    key_->key = readPrivateKey(keyPem);
    BIO* bio = BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size()));
    check(bio != nullptr, "certificate import");
    key_->certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    check(key_->certificate != nullptr, "no certificate in the PEM text");
    // X509_check_ca gives 0 for a certificate that may not sign others, and several other values
    // for the kinds of authority.
    check(X509_check_ca(key_->certificate) != 0, "the certificate is no authority's");
    check(X509_check_private_key(key_->certificate, key_->key) == 1, "the key is not the certificate's");
    // Encoded again from the parsed certificate, so only the first certificate of the given text
    // is kept.
    certificate_ = QSslCertificate(pemOf(key_->certificate), QSsl::Pem);
}

// Defined here because unique_ptr needs the complete Key to delete it.
TestCertificateAuthority::~TestCertificateAuthority() = default;

QByteArray TestCertificateAuthority::keyPem() const { return privateKeyPem(key_->key); }

ServerIdentity TestCertificateAuthority::issueServerIdentity() const {
    // Shared by all authorities of the process and raised before use: the first certificate issued
    // gets 101, apart from an authority's own 1.
    static long serial = 100;
    EVP_PKEY* serverKey = makeKey("P-256");
    X509* certificate = makeCertificate(serverKey, QStringLiteral("127.0.0.1"), key_->certificate, key_->key, ++serial);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, serverKey, nullptr, nullptr, 0, nullptr, nullptr);
    ServerIdentity identity{QSslCertificate(pemOf(certificate), QSsl::Pem),
                            QSslKey(bioBytes(bio), QSsl::Ec, QSsl::Pem)};
    BIO_free(bio);
    X509_free(certificate);
    EVP_PKEY_free(serverKey);
    return identity;
}

struct TestSigningKey::Key {
    EVP_PKEY* key = nullptr;
    ~Key() { EVP_PKEY_free(key); }
};

TestSigningKey::TestSigningKey() : key_(std::make_unique<Key>()) { key_->key = makeKey("P-384"); }

TestSigningKey::TestSigningKey(const QByteArray& keyPem) : key_(std::make_unique<Key>()) {
    key_->key = readPrivateKey(keyPem);
    // readPrivateKey takes a key of any kind, so the curve is checked separately.
    check(onCurve(key_->key, "secp384r1"), "the signing key is not on P-384");
}

TestSigningKey::~TestSigningKey() = default;

QByteArray TestSigningKey::keyPem() const { return privateKeyPem(key_->key); }

QString TestSigningKey::publicKeyBase64() const {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PUBKEY allocates the buffer itself, which OPENSSL_free must
    // release after the copy. For P-384 it holds 120 bytes, hence 120 / 3 * 4 = 160 base64
    // characters.
    const int length = i2d_PUBKEY(key_->key, &der);
    check(length > 0, "public key");
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return QString::fromLatin1(bytes.toBase64());
}

namespace {

ECDSA_SIG* signWith(EVP_PKEY* key, const QByteArray& hash) {
    // The raw hash is signed as it is (no further digest), as the checker expects.
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    check(context && EVP_PKEY_sign_init(context) > 0, "sign init");
    size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(hash.constData());
    // Without an output buffer this only asks for the largest size, 104 bytes for P-384. The
    // second call writes the signature and sets length to its true size, which may be smaller.
    check(EVP_PKEY_sign(context, nullptr, &length, data, hash.size()) > 0, "sign size");
    std::vector<unsigned char> der(length);
    check(EVP_PKEY_sign(context, der.data(), &length, data, hash.size()) > 0, "sign");
    EVP_PKEY_CTX_free(context);
    // d2i_ECDSA_SIG moves the pointer it is given, so it gets one of its own.
    const unsigned char* read = der.data();
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &read, static_cast<long>(length));
    check(signature != nullptr, "signature");
    return signature;
}

// The length follows the value: a number whose top byte would be zero gives 47 bytes on P-384
// instead of 48, so a reader that wants a fixed width must pad it.
QByteArray bigEndian(const BIGNUM* number) {
    QByteArray bytes(BN_num_bytes(number), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

}  // namespace

QString TestSigningKey::signHash(const QByteArray& hash) const {
    ECDSA_SIG* signature = signWith(key_->key, hash);
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    ECDSA_SIG_free(signature);
    return QString::fromLatin1(bytes.toBase64());
}

std::pair<QByteArray, QByteArray> TestSigningKey::signHashRaw(const QByteArray& hash) const {
    ECDSA_SIG* signature = signWith(key_->key, hash);
    // r and s still belong to the signature, so they are copied out before it is freed.
    std::pair<QByteArray, QByteArray> rs{bigEndian(ECDSA_SIG_get0_r(signature)),
                                         bigEndian(ECDSA_SIG_get0_s(signature))};
    ECDSA_SIG_free(signature);
    return rs;
}

}  // namespace QuorTesting
