/*
 * Exercises the Utils helpers for random text, file saving, folder sizes, zip repacking and image
 * cropping against real files in a temporary folder. The file tests build their paths with the
 * fixture's path() and temp, and check results by reading the disk back instead of relying on the
 * returned bool alone. The repack tests also capture the Qt log, because a refused package and an
 * unwritable target are told apart by what is logged.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <utility>

#include "FoundationFixture.h"
#include "app/Foundation/Utils.h"
#include "lns/LZDecompressor.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using namespace VCam;

class UtilsTest : public UserFoldersTest {};

TEST_F(UtilsTest, RandomStringsUseTheAlphabet) {
    const QString text = Utils::randomString(8);
    EXPECT_EQ(text.size(), 8);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{8}$").match(text).hasMatch()) << text.toStdString();
    // A length of zero or below gives an empty string.
    EXPECT_TRUE(Utils::randomString(0).isEmpty());
    EXPECT_TRUE(Utils::randomString(-3).isEmpty());
}

TEST_F(UtilsTest, SaveDataCreatesTheFolderChainAndReportsAFullDisk) {
    const QString file = path("a/b/c/data.bin");
    ASSERT_TRUE(Utils::saveDataToFile(QByteArray("hello"), file));
    EXPECT_EQ(QuorTesting::TempFolder::read(file.toStdString()), "hello");
    {
        // The limit lives in its own block, so the 8192-byte write runs under 1024 bytes and the
        // read after the block does not.
        FileSizeLimit full(1024);
        EXPECT_FALSE(Utils::saveDataToFile(QByteArray(8192, 'x'), file));
    }
    // The cut-off write did not replace the stored file.
    EXPECT_EQ(QuorTesting::TempFolder::read(file.toStdString()), "hello");
}

TEST_F(UtilsTest, DirectorySizeCountsVisibleFilesAndFolders) {
    temp.write("m/a", std::string(10, 'a'));
    temp.write("m/b", std::string(20, 'b'));
    temp.write("m/sub/c", std::string(5, 'c'));
    temp.write("m/.hidden", std::string(7, 'h'));
    ASSERT_EQ(QFile::link(path("m"), path("m/sub/loop")), true);  // a cycle must not recurse
    // 10 + 20 + 5 = 35: the 7 bytes of .hidden are left out, and the link back to m adds nothing.
    EXPECT_EQ(Utils::getDirectorySize(path("m")), 35);
    EXPECT_EQ(Utils::getDirectorySize(path("nothing")), 0);
}

TEST_F(UtilsTest, RepackRewritesAZipPackageAsALensArchive) {
    // The two entries unpack to 10 + 100 = 110 bytes, the figure on which the limits of 109 and
    // 110 below turn.
    const LNSTest::Bytes zip = LNSTest::makeZip({{"a.txt", "hello lens"}, {"dir/b.bin", std::string(100, 'z')}});
    const QByteArray package(reinterpret_cast<const char*>(zip.data()), static_cast<int>(zip.size()));
    const QString out = path("lens/lens.lns");
    ASSERT_TRUE(Utils::repackZipToLns(package, out));
    const std::string archive = QuorTesting::TempFolder::read(out.toStdString());
    EXPECT_EQ(archive.substr(0, 3), "LZC");
    LNS::LZDecompressor reader;
    reader.initWithMemory(std::vector<std::uint8_t>(archive.begin(), archive.end()));
    reader.decompressAll();
    ASSERT_EQ(reader.getEntries().size(), 2u);
    // Refused from the entry table when the entries add up past the limit.
    EXPECT_FALSE(Utils::repackZipToLns(package, path("lens/small.lns"), {.maxUnpackedBytes = 109}));
    EXPECT_FALSE(QFile::exists(path("lens/small.lns")));
    // The limit is inclusive: entries adding up to exactly 110 bytes still pass.
    EXPECT_TRUE(Utils::repackZipToLns(package, path("lens/exact.lns"), {.maxUnpackedBytes = 110}));
    // A file that cannot be written fails without a log line: the codec had nothing to say.
    temp.write("blocker", "a file where the folder would be");
    // Capturing starts here, after the refusal at 109 bytes, so that log lines from the earlier
    // calls cannot affect the check.
    QuorTesting::QtLogCapture log;
    QString error;
    EXPECT_FALSE(Utils::repackZipToLns(package, path("blocker/lens.lns"), {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(log.contains("Can't create lns archive")) << log.joined().toStdString();
}

TEST_F(UtilsTest, RepackRefusesWhatIsNoPackage) {
    const std::pair<QByteArray, QString> cases[] = {
        {"not an archive at all", "Can't create lns archive: Cannot parse header not for data"},
        {"PK", "Can't create lns archive: Invalid compressed data"},
        {QByteArray(), "Can't create lns archive: Invalid compressed data"}};
    for (const auto& [bytes, logged] : cases) {
        // A new capture for each case keeps a message of the previous one from satisfying this
        // check; the last two cases expect the same text.
        QuorTesting::QtLogCapture log;
        EXPECT_FALSE(Utils::repackZipToLns(bytes, path("x.lns")));
        EXPECT_FALSE(QFile::exists(path("x.lns")));
        EXPECT_TRUE(log.contains(logged)) << logged.toStdString();
    }
}

TEST_F(UtilsTest, CropKeepsTheCentredPartOfTheAspect) {
    QImage wide(1920, 1080, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    const QImage cropped = Utils::cropImageToAspect(wide, 4.0f / 3.0f, false);
    // The height stays and the width becomes 1080 * 4 / 3 = 1440.
    EXPECT_EQ(cropped.size(), QSize(1440, 1080));
    QImage marked = wide;
    // A centred cut drops (1920 - 1440) / 2 = 240 columns on the left, so source column 240 must
    // land in column 0.
    marked.setPixel(240, 0, qRgb(1, 2, 3));
    EXPECT_EQ(Utils::cropImageToAspect(marked, 4.0f / 3.0f, false).pixel(0, 0), qRgb(1, 2, 3));

    QImage tall(720, 1280, QImage::Format_RGB32);
    // Here the image is too tall for the aspect, so the width stays and the height is cut to 720.
    EXPECT_EQ(Utils::cropImageToAspect(tall, 1.0f, false).size(), QSize(720, 720));

    const QImage hd(1280, 720, QImage::Format_RGB32);
    // When the aspect already fits, the result shares the pixel buffer unless the last argument
    // asks for a copy. Comparing constBits() matters, since bits() would detach the image and make
    // the pointers differ.
    EXPECT_EQ(Utils::cropImageToAspect(hd, 16.0f / 9.0f, false).constBits(), hd.constBits());
    const QImage copied = Utils::cropImageToAspect(hd, 16.0f / 9.0f, true);
    EXPECT_NE(copied.constBits(), hd.constBits());
    EXPECT_EQ(copied.size(), hd.size());

    // No division by zero for a zero aspect or an empty image.
    EXPECT_EQ(Utils::cropImageToAspect(hd, 0.0f, false).size(), hd.size());
    EXPECT_TRUE(Utils::cropImageToAspect(QImage(), 1.5f, false).isNull());
}

}  // namespace
