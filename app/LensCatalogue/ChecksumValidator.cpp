#include "app/LensCatalogue/ChecksumValidator.h"
#include "app/LensCatalogue/internal/ChecksumParts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <unordered_map>
#include <vector>

#include "app/Foundation/FileUtils.h"
#include "app/Network/Deployment.h"
#include "lns/LZDecompressor.h"

namespace VCam::ChecksumValidator {
namespace {

constexpr int SCALAR_BYTES = 48;
constexpr int POINT_BYTES = 1 + 2 * SCALAR_BYTES;  // 0x04, X, Y

QString hexSha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper());
}

// The last 97 bytes of the key's DER as the 49-byte compressed point.
std::optional<QByteArray> compressedPublicKey(const QString& publicKeyBase64) {
    const QByteArray der = QByteArray::fromBase64(publicKeyBase64.toLatin1());
    if (der.size() < POINT_BYTES)
        return std::nullopt;
    const QByteArray point = der.right(POINT_BYTES);
    if (static_cast<std::uint8_t>(point[0]) != 0x04)
        return std::nullopt;
    QByteArray compressed;
    compressed.append(static_cast<char>((static_cast<std::uint8_t>(point[POINT_BYTES - 1]) & 1) ? 0x03 : 0x02));
    compressed.append(point.mid(1, SCALAR_BYTES));
    return compressed;
}

bool verify(const QByteArray& compressedKey, const QByteArray& hash, const std::array<std::uint8_t, 96>& rs) {
    bool valid = false;
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "secp384r1", 0);
    OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, compressedKey.constData(),
                                     static_cast<size_t>(compressedKey.size()));
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (params && fromData && EVP_PKEY_fromdata_init(fromData) > 0 &&
        EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_PUBLIC_KEY, params) > 0) {
        ECDSA_SIG* signature = ECDSA_SIG_new();
        BIGNUM* r = BN_bin2bn(rs.data(), SCALAR_BYTES, nullptr);
        BIGNUM* s = BN_bin2bn(rs.data() + SCALAR_BYTES, SCALAR_BYTES, nullptr);
        unsigned char* der = nullptr;
        int derLength = 0;
        if (signature && r && s && ECDSA_SIG_set0(signature, r, s) == 1) {
            r = s = nullptr;  // owned by the signature now
            derLength = i2d_ECDSA_SIG(signature, &der);
        }
        BN_free(r);
        BN_free(s);
        EVP_PKEY_CTX* verifier = EVP_PKEY_CTX_new(key, nullptr);
        if (derLength > 0 && verifier && EVP_PKEY_verify_init(verifier) > 0)
            valid = EVP_PKEY_verify(verifier, der, static_cast<size_t>(derLength),
                                    reinterpret_cast<const unsigned char*>(hash.constData()),
                                    static_cast<size_t>(hash.size())) == 1;
        EVP_PKEY_CTX_free(verifier);
        OPENSSL_free(der);
        ECDSA_SIG_free(signature);
    }
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    return valid;
}

// One INTEGER's value at `start` of `length` bytes, without one leading zero,
// right-aligned into `out`; false when more than 48 bytes remain.
bool copyScalar(const QByteArray& der, int start, int length, std::uint8_t* out) {
    if (length > 0 && der[start] == '\0') {
        ++start;
        --length;
    }
    if (length > SCALAR_BYTES)
        return false;
    std::copy(der.constData() + start, der.constData() + start + length,
              reinterpret_cast<char*>(out) + (SCALAR_BYTES - length));
    return true;
}

}  // namespace

std::optional<std::array<std::uint8_t, 96>> readDerSignature(const QByteArray& der) {
    const int n = der.size();
    auto b = [&](int i) { return static_cast<int>(static_cast<std::uint8_t>(der[i])); };
    if (n < 3 || b(0) != 0x30 || n - 2 < 4 || b(1) + 2 > n)
        return std::nullopt;
    if (b(2) != 0x02)
        return std::nullopt;
    const int rLength = b(3);
    if (rLength + 4 > n)
        return std::nullopt;
    // Room for the second INTEGER's tag and length before either is read.
    if (n - (4 + rLength) < 4 || b(4 + rLength) != 0x02)
        return std::nullopt;
    const int sLength = b(5 + rLength);
    if (6 + rLength + sLength > n)
        return std::nullopt;
    std::array<std::uint8_t, 96> rs{};
    if (!copyScalar(der, 4, rLength, rs.data()) || !copyScalar(der, 6 + rLength, sLength, rs.data() + SCALAR_BYTES))
        return std::nullopt;
    return rs;
}

namespace {

// The digest as the check signs it: empty for a file that cannot be opened,
// none for a version-1 archive that cannot be unpacked (which fails the check
// whatever its signature).
std::optional<QString> signedDigest(const QString& archivePath, int signatureVersion) {
    // Only a regular file no larger than a download may be: a FIFO or a device in the
    // cache would block the check or feed it without end.
    const qint64 maxBytes = Deployment::values().maxArchiveBytes;
    QFile file(archivePath);
    if (!FileUtils::openRegularFile(file, maxBytes).isEmpty()) {
        // A regular file of a download's size that cannot be opened signs as the empty
        // text; the signature check still runs over it and the lens id.
        const QFileInfo info(archivePath);
        if (info.isFile() && info.size() <= maxBytes)
            return QString();
        return std::nullopt;
    }
    if (signatureVersion == 2) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file))
            return std::nullopt;  // a read error leaves no digest to check
        return QString::fromLatin1(hash.result().toHex().toUpper());
    }
    file.close();
    try {
        // Entry by entry, a piece at a time: a package that unpacks to hundreds of
        // megabytes is never held whole.
        LNS::LZDecompressor decompressor;
        LNS::ReadArchiveStrategy strategy;
        strategy.uncompressedMode = LNS::ReadMode::ON_DEMAND;
        decompressor.initWithFile(QFile::encodeName(archivePath).toStdString(), nullptr, strategy);
        std::unordered_map<std::size_t, std::unique_ptr<QCryptographicHash>> open;
        QStringList digests;
        decompressor.streamEntries(
            [&open](std::size_t entry, const std::uint8_t* data, std::size_t length) {
                auto& hash = open[entry];
                if (!hash)
                    hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
                hash->addData(reinterpret_cast<const char*>(data), static_cast<int>(length));
            },
            [&open, &digests](std::size_t entry) {
                auto found = open.find(entry);
                if (found == open.end()) {
                    digests << hexSha256(QByteArray());
                    return;
                }
                digests << QString::fromLatin1(found->second->result().toHex().toUpper());
                open.erase(found);
            });
        std::sort(digests.begin(), digests.end());
        return hexSha256(digests.join(QString()).toUtf8());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

QString contentDigest(const QString& archivePath, int signatureVersion) {
    return signedDigest(archivePath, signatureVersion).value_or(QString());
}

bool validate(const QString& lensId, const QString& archivePath, const QString& signature, int signatureVersion) {
    return validate(lensId, archivePath, signature, signatureVersion, Deployment::values().lensSigningKey);
}

bool validate(const QString& lensId, const QString& archivePath, const QString& signature, int signatureVersion,
              const QString& publicKeyBase64) {
    if (!QFileInfo::exists(archivePath))
        return false;
    const std::optional<QString> digest = signedDigest(archivePath, signatureVersion);
    if (!digest)
        return false;
    const QByteArray hash = QCryptographicHash::hash((*digest + lensId).toUtf8(), QCryptographicHash::Sha384);
    const std::optional<QByteArray> key = compressedPublicKey(publicKeyBase64);
    const auto rs = readDerSignature(QByteArray::fromBase64(signature.toLatin1()));
    return key && rs && verify(*key, hash, *rs);
}

}  // namespace VCam::ChecksumValidator
