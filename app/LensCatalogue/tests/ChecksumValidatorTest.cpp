/*
 * Checks lens archive signatures against files written to a temporary folder and signed with a
 * test key. Version 2 is exercised as a hash of the file's bytes, and version 1 as a hash built
 * from the hashes of the unpacked entries, so it survives a change of compression. Expected
 * digests are computed here by separate means, from the entries themselves or from a full
 * unpacking, and compared with the streamed result. Further tests cover unreadable files, memory
 * use and the encoding rules of the signature.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "app/Foundation/Utils.h"
#include "app/LensCatalogue/ChecksumValidator.h"
#include "app/LensCatalogue/internal/ChecksumParts.h"
#include "app/LensCatalogue/tests/LensFixtures.h"
#include "lns/LZDecompressor.h"
#include "lns/ZipRepack.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "testing/base/TempFolder.h"

namespace {

using VCam::ChecksumValidator::contentDigest;
using VCam::ChecksumValidator::readDerSignature;
using VCam::ChecksumValidator::validate;
using namespace VCamTest;

// Later code relies on the order: index 2 is b.js, whose content one test changes.
const LensEntries ENTRIES{{"scene.scn", "a scene"}, {"textures/t.png", std::string(3000, 'p')}, {"b.js", "x"}};

class ChecksumValidatorTest : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that
    // returns a path. A failed write is therefore recorded, and the test goes on.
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
    // The lens id is part of what is signed, so a valid archive cannot pass under the id of
    // another lens.
    EXPECT_FALSE(validate("1235", path, signature, 2, key()));
    // Read as version 1 the digest comes from the entries instead of the file's bytes, so the same
    // signature no longer matches.
    EXPECT_FALSE(validate("1234", path, signature, 1, key()));

    QuorTesting::TestSigningKey other;
    EXPECT_FALSE(validate("1234", path, signature, 2, other.publicKeyBase64()));

    QByteArray changed = archive;
    // Flips the lowest bit of the middle byte: the length stays the same and the hash alone
    // reveals the change.
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
    EXPECT_FALSE(validate("1234", write("changed.lns", changed), signature, 2, key()));
    EXPECT_FALSE(validate("1234", QString::fromStdString(temp.file("missing.lns")), signature, 2, key()));
}

TEST_F(ChecksumValidatorTest, VersionOneCoversTheEntriesWhateverTheirCompression) {
    // One signature serves all the archives below: their bytes differ, but their unpacked entries,
    // and so the digest, are the same.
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
    // Turns the content of b.js from "x" into "y". A one-byte change in one entry alters its hash,
    // and through it the digest of the whole package.
    changed[2].second = "y";
    EXPECT_FALSE(validate("77", write("other.lns", packLens(changed)), signature, 1, key()));
    EXPECT_FALSE(validate("77", write("junk.lns", "not an archive at all"), signature, 1, key()));
    // An archive that cannot be unpacked has no digest: not even a signature of the empty one passes.
    const QString emptyDigestSignature = signLens(testSigningKey(), QString(), "77");
    EXPECT_FALSE(validate("77", write("junk2.lns", "not an archive at all"), emptyDigestSignature, 1, key()));
}

// A regular file that cannot be opened signs as the empty text under either version;
// something that is no regular file is refused whatever its signature.
TEST_F(ChecksumValidatorTest, AFileThatCannotBeOpenedSignsAsTheEmptyText) {
    const QString emptyDigestSignature = signLens(testSigningKey(), QString(), "9");
    const QString fifo = QString::fromStdString(temp.file("pipe.lns"));
    // A plain open of a pipe for reading blocks until a writer appears, and none does here. The
    // check must turn it away without waiting, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(validate("9", fifo, emptyDigestSignature, 2, key()));
    EXPECT_FALSE(validate("9", fifo, emptyDigestSignature, 1, key()));
    // Permission bits do not stop root, so the locked file below would open. The skip stands after
    // the pipe cases, which hold for every user.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens any file";
    const QString locked = write("locked.lns", packLens(ENTRIES));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    for (int version : {1, 2}) {
        EXPECT_EQ(contentDigest(locked, version), QString()) << version;
        EXPECT_TRUE(validate("9", locked, emptyDigestSignature, version, key())) << version;
        // Even with an empty digest the lens id still counts: the signature made for "9" does not
        // pass for "10".
        EXPECT_FALSE(validate("10", locked, emptyDigestSignature, version, key())) << version;
    }
}

// The version-1 digest as a whole export gives it: every entry unpacked into one buffer.
QString wholeExportDigest(const QByteArray& archive) {
    LNS::LZDecompressor decompressor;
    decompressor.initWithMemory(std::vector<std::uint8_t>(archive.begin(), archive.end()));
    // Everything is unpacked first; saveToMemory then gives one buffer, in which each entry is
    // found by its offset and size.
    decompressor.decompressAll();
    std::vector<std::uint8_t> bytes;
    std::vector<LNS::Entry> entries;
    decompressor.saveToMemory(bytes, entries);
    QStringList digests;
    for (const LNS::Entry& entry : entries)
        digests << hexSha256(QByteArray(reinterpret_cast<const char*>(bytes.data()) + entry.offset, int(entry.size)));
    digests.sort();
    return hexSha256(digests.join(QString()).toUtf8());
}

QByteArray bytesOf(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// Text that compresses but is not one run, longer than one piece of the streamed digest.
std::string variedText(std::size_t length) {
    std::string text(length, ' ');
    std::uint32_t state = 12345;
    for (char& c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>('a' + (state >> 16) % 16);
    }
    return text;
}

// The streamed digest equals the whole export's on every kind of package: merged, stored
// and separated entries, both algorithms, shared bytes, empty entries, repeated names.
TEST_F(ChecksumValidatorTest, VersionOneDigestsAsTheWholeExportDidForEveryKindOfPackage) {
    const std::string big = variedText(3 << 20);
    // Seven entries, including two pairs with equal bytes and two named scene.scn. A digest that
    // collected entries by name, or counted shared bytes once, would come out different.
    const LensEntries entries{{"scene.scn", "a scene"},
                              {"empty.txt", ""},
                              {"textures/a.png", std::string(5000, 'p')},
                              {"copy/a.png", std::string(5000, 'p')},
                              {"big.bin", big},
                              {"copy/big.bin", big},
                              {"scene.scn", "a second entry of the same name"}};
    const LNSTest::Bytes zip = LNSTest::makeZip(entries);
    const QString repacked = QString::fromStdString(temp.file("repacked.lns"));
    ASSERT_TRUE(VCam::Utils::repackZipToLns(bytesOf(zip), repacked));
    QFile repackedFile(repacked);
    ASSERT_TRUE(repackedFile.open(QIODevice::ReadOnly));
    // The same entries in eight wrappings. The plain zip is among them, so the version 1 digest
    // has to read a zip directly as well as a repacked one.
    const std::vector<std::pair<const char*, QByteArray>> packages{
        {"zstd", packLens(entries)},
        {"zstd without sharing", packLens(entries, {0, LNS::AlgorithmCode::ZSTD, 1, 1})},
        {"lz4", packLens(entries, {1, LNS::AlgorithmCode::LZ4, 1, 1})},
        {"lz4hc", packLens(entries, {1, LNS::AlgorithmCode::LZ4HC, 9, 1})},
        {"version 2 zstd", packLens(entries, {1, LNS::AlgorithmCode::ZSTD, 1, 2})},
        {"version 2 lz4", packLens(entries, {1, LNS::AlgorithmCode::LZ4, 1, 2})},
        {"zip", bytesOf(zip)},
        {"repacked zip", repackedFile.readAll()},
    };
    for (const auto& [name, archive] : packages) {
        const QString path = write(std::string(name) + ".lns", archive);
        EXPECT_EQ(contentDigest(path, 1), wholeExportDigest(archive)) << name;
        // This expectation involves no unpacking, so a mistake shared by the streamed and the
        // whole unpacking would still show.
        EXPECT_EQ(contentDigest(path, 1), entriesDigest(entries)) << name;
    }
}

// The process's peak resident memory so far.
std::size_t peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// A package of two 250 MiB entries inside every limit is checked a piece at a time:
// memory never grows by the unpacked size, whether the signature holds or not.
TEST_F(ChecksumValidatorTest, APackageThatUnpacksToHalfAGigabyteIsCheckedInBoundedMemory) {
    // 262144000 bytes; the two entries together unpack to 524288000, which is 500 MiB.
    constexpr std::uint32_t ENTRY = 250u << 20;
    const LNSTest::Bytes zip = LNSTest::makeZipOfZeros({{"a.bin", ENTRY, ENTRY}, {"b.bin", ENTRY, ENTRY}});
    LNS::ZipLimits limits;
    // The limits are set to exactly what the package holds: two entries, 250 MiB for one and 500
    // MiB in total. The widening to 64 bits comes before the multiplication.
    limits.maxEntries = 2;
    limits.maxEntryBytes = ENTRY;
    limits.maxUnpackedBytes = 2 * std::uint64_t{ENTRY};
    const QString path = write("half-a-gigabyte.lns", bytesOf(LNS::repackZip(std::vector<std::uint8_t>(zip), limits)));
    QCryptographicHash zeros(QCryptographicHash::Sha256);
    const QByteArray megabyte(1 << 20, '\0');
    // Hashes one mebibyte of zeros 250 times rather than holding a whole entry. A large buffer
    // here would raise the peak before the first reading and hide growth during the check.
    for (std::uint32_t done = 0; done < ENTRY; done += 1 << 20)
        zeros.addData(megabyte);
    const QString entryDigest = QString::fromLatin1(zeros.result().toHex().toUpper());
    // Both entries are all zeros and have the same hash, so joining it to itself needs no sorting.
    const QString digest = hexSha256((entryDigest + entryDigest).toUtf8());

    // Read after the package is built and written, so that work is not counted as growth of the
    // check.
    const std::size_t before = peakResidentBytes();
    EXPECT_TRUE(validate("500", path, signLens(testSigningKey(), digest, "500"), 1, key()));
    // A signature that does not fit still requires the full digest, so the refused path is
    // measured as well.
    EXPECT_FALSE(validate("500", path, signLens(testSigningKey(), entriesDigest(ENTRIES), "500"), 1, key()));
    const std::size_t grown = peakResidentBytes() - before;
    // 64 MiB leaves room for working buffers but is far below a single unpacked entry of 250 MiB.
    EXPECT_LT(grown, std::size_t{64} << 20) << "the peak grew by " << (grown >> 20) << " MiB";
}

// Writes tag, length and value with a single length byte, which DER allows up to 127. The value is
// taken as given: no leading zero is added or removed, so the cases control the exact bytes.
QByteArray derInteger(const QByteArray& value) {
    return QByteArray(1, 0x02) + QByteArray(1, static_cast<char>(value.size())) + value;
}

// Two 49-byte integers make a body of 2 * (2 + 49) = 102 bytes, still within the one-byte length
// form.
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
    // Offsets follow the layout: byte 0 is the sequence tag, byte 1 its length, byte 2 the tag of
    // r. A length of 0x7f claims 127 bytes, more than the body has. In the six-byte texts the
    // sequence holds 4 bytes: with length 2, r uses them up and nothing is left for s; with length
    // 0x10 it claims 16 where 2 remain.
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
        // Passing malformed encodings straight to the reader shows that the encoding itself is
        // refused, and not merely that the signature fails to verify. The empty text is tried
        // through validate alone.
        if (!c.valid && c.der.size() > 0) {
            EXPECT_FALSE(readDerSignature(c.der)) << c.name;
        }
    }
    EXPECT_FALSE(validate("9", path, "%%% not base64 %%%", 2, key()));
    // Here the signature is the well-formed one that passed above, so the refusal comes from the
    // key text.
    EXPECT_FALSE(validate("9", path, QString::fromLatin1(derSequence(r, s).toBase64()), 2, "bm90IGEga2V5"));
}

}  // namespace
