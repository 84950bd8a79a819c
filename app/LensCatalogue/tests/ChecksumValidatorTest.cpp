#include <gtest/gtest.h>

#include <QFile>

#include "app/Foundation/Utils.h"
#include "app/LensCatalogue/ChecksumValidator.h"
#include "app/LensCatalogue/tests/LensFixtures.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "testing/base/TempFolder.h"

namespace {

using VCam::ChecksumValidator::readDerSignature;
using VCam::ChecksumValidator::validate;
using namespace VCamTest;

const LensEntries ENTRIES{{"scene.scn", "a scene"}, {"textures/t.png", std::string(3000, 'p')}, {"b.js", "x"}};

class ChecksumValidatorTest : public ::testing::Test {
protected:
    QString write(const std::string& name, const QByteArray& bytes) {
        const QString path = QString::fromStdString(temp.file(name));
        EXPECT_TRUE(VCam::Utils::saveDataToFile(bytes, path));
        return path;
    }
    QString key() const { return testSigningKey().publicKeyBase64(); }

    QuorTesting::TempFolder temp;
};

TEST_F(ChecksumValidatorTest, VersionTwoCoversTheFileAndTheLensId) {
    const QByteArray archive = packLens(ENTRIES);
    const QString path = write("a.lns", archive);
    const QString signature = signLens(testSigningKey(), hexSha256(archive), "1234");
    EXPECT_TRUE(validate("1234", path, signature, 2, key()));
    EXPECT_FALSE(validate("1235", path, signature, 2, key()));
    EXPECT_FALSE(validate("1234", path, signature, 1, key()));

    QuorTesting::TestSigningKey other;
    EXPECT_FALSE(validate("1234", path, signature, 2, other.publicKeyBase64()));

    QByteArray changed = archive;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
    EXPECT_FALSE(validate("1234", write("changed.lns", changed), signature, 2, key()));
    EXPECT_FALSE(validate("1234", QString::fromStdString(temp.file("missing.lns")), signature, 2, key()));
}

TEST_F(ChecksumValidatorTest, VersionOneCoversTheEntriesWhateverTheirCompression) {
    const QString signature = signLens(testSigningKey(), entriesDigest(ENTRIES), "77");
    LNSCompressorConfig lz4{1, 0, 1, 2};
    const QString zstdPath = write("zstd.lns", packLens(ENTRIES));
    const QString lz4Path = write("lz4.lns", packLens(ENTRIES, lz4));
    EXPECT_TRUE(validate("77", zstdPath, signature, 1, key()));
    EXPECT_TRUE(validate("77", lz4Path, signature, 1, key()));
    EXPECT_TRUE(validate("77", lz4Path, signature, 0, key()));  // any version but 2

    // A zip package repacked here keeps its entries, so its signature still holds.
    const LNSTest::Bytes zip = LNSTest::makeZip(ENTRIES);
    const QString repacked = QString::fromStdString(temp.file("repacked.lns"));
    ASSERT_TRUE(
        VCam::Utils::repackZipToLns(QByteArray(reinterpret_cast<const char*>(zip.data()), int(zip.size())), repacked));
    EXPECT_TRUE(validate("77", repacked, signature, 1, key()));

    LensEntries changed = ENTRIES;
    changed[2].second = "y";
    EXPECT_FALSE(validate("77", write("other.lns", packLens(changed)), signature, 1, key()));
    EXPECT_FALSE(validate("77", write("junk.lns", "not an archive at all"), signature, 1, key()));
}

QByteArray derInteger(const QByteArray& value) {
    return QByteArray(1, 0x02) + QByteArray(1, static_cast<char>(value.size())) + value;
}

QByteArray derSequence(const QByteArray& r, const QByteArray& s) {
    const QByteArray body = derInteger(r) + derInteger(s);
    return QByteArray(1, 0x30) + QByteArray(1, static_cast<char>(body.size())) + body;
}

TEST_F(ChecksumValidatorTest, SignatureEncodingRules) {
    const QByteArray archive = packLens(ENTRIES);
    const QString path = write("a.lns", archive);
    const QByteArray hash = signedHash(hexSha256(archive), "9");
    auto [r, s] = testSigningKey().signHashRaw(hash);
    const QByteArray zero(1, '\0');
    struct Case {
        const char* name;
        QByteArray der;
        bool valid;
    };
    const std::vector<Case> cases{
        {"minimal", derSequence(r, s), true},
        {"r with a leading zero (49 bytes)", derSequence(zero + r.rightJustified(48, '\0'), s), true},
        {"s with 49 significant bytes", derSequence(r, QByteArray(1, 0x01) + s.rightJustified(48, '\0')), false},
        {"wrong sequence tag", QByteArray(1, 0x31) + derSequence(r, s).mid(1), false},
        {"wrong integer tag", derSequence(r, s).replace(2, 1, QByteArray(1, 0x03)), false},
        {"cut short", derSequence(r, s).chopped(1), false},
        {"sequence longer than the text", derSequence(r, s).replace(1, 1, QByteArray(1, 0x7f)), false},
        {"r ends where the text ends", QByteArray("\x30\x04\x02\x02\x01\x01", 6), false},
        {"r runs past the text", QByteArray("\x30\x04\x02\x10\x01\x01", 6), false},
        {"empty", QByteArray(), false},
        {"too short", QByteArray("\x30\x01", 2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate("9", path, QString::fromLatin1(c.der.toBase64()), 2, key()), c.valid) << c.name;
        if (!c.valid && c.der.size() > 0) {
            EXPECT_FALSE(readDerSignature(c.der)) << c.name;
        }
    }
    EXPECT_FALSE(validate("9", path, "%%% not base64 %%%", 2, key()));
    EXPECT_FALSE(validate("9", path, QString::fromLatin1(derSequence(r, s).toBase64()), 2, "bm90IGEga2V5"));
}

}  // namespace
