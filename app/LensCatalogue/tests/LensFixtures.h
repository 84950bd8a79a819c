#pragma once
// Lens archives and their signatures, made here: archives by the lens archive
// writer, digests computed independently of the code under test, signatures
// by a throwaway P-384 key.

#include <QByteArray>
#include <QCryptographicHash>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

#include "lns/LZCompressor.h"
#include "testing/network/TestCertificates.h"

namespace VCamTest {

using LensEntries = std::vector<std::pair<std::string, std::string>>;

inline QByteArray packLens(const LensEntries& entries, LNSCompressorConfig config = {}) {
    std::vector<std::uint8_t> bytes;
    std::vector<LNS::Entry> list;
    for (const auto& [name, content] : entries) {
        LNS::Entry entry;
        entry.name = name;
        entry.offset = static_cast<std::uint32_t>(bytes.size());
        entry.size = static_cast<std::uint32_t>(content.size());
        bytes.insert(bytes.end(), content.begin(), content.end());
        list.push_back(entry);
    }
    std::vector<std::uint8_t> out;
    LNS::LZCompressor(config).compress(bytes, list, out);
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size()));
}

inline QString hexSha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper());
}

// The digest a version-1 signature covers: the entries' sorted digests, digested.
inline QString entriesDigest(const LensEntries& entries) {
    QStringList digests;
    for (const auto& entry : entries)
        digests << hexSha256(QByteArray::fromStdString(entry.second));
    digests.sort();
    return hexSha256(digests.join(QString()).toUtf8());
}

inline QByteArray signedHash(const QString& digest, const QString& lensId) {
    return QCryptographicHash::hash((digest + lensId).toUtf8(), QCryptographicHash::Sha384);
}

inline QString signLens(const QuorTesting::TestSigningKey& key, const QString& digest, const QString& lensId) {
    return key.signHash(signedHash(digest, lensId));
}

inline QuorTesting::TestSigningKey& testSigningKey() {
    static QuorTesting::TestSigningKey key;
    return key;
}

}  // namespace VCamTest
