// Lens packages repacked off the GUI thread, and zip bombs refused before
// they are inflated. The heap is measured by counting this program's C++
// allocations (the package copies and the archive's buffers are all of that
// kind), which works the same with and without the sanitizers.

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>

#include "FoundationFixture.h"
#include "app/Foundation/Utils.h"
#include "lns/LZDecompressor.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "lns/tests/support/Checks.h"
#include "testing/allocation/AllocationCounter.h"
#include "testing/base/Eventually.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using namespace VCam;

QByteArray bytesOf(const LNSTest::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

using QuorTesting::peakHeapOf;

class PackageRepackTest : public UserFoldersTest {};

TEST_F(PackageRepackTest, ZipBombsAreRefusedWithoutInflatingThem) {
    struct Case {
        const char* what;
        std::uint64_t zeros;
        std::uint32_t statedSize;
        QString error;
    };
    const Case cases[] = {
        // A few kilobytes that state 480 MB of zeros.
        {"dense", 4u << 20, 480u << 20, "Refused lens package: /scene.bin unpacks "},
        // 64 MB of zeros that state a kilobyte: inflating stops at the stated size.
        {"lying", 64u << 20, 1000, "Can't repack lens package: Zip: "},
    };
    for (const Case& c : cases) {
        const QByteArray package = bytesOf(LNSTest::makeZipOfZeros({{"scene.bin", c.zeros, c.statedSize}}));
        const QString out = path("bomb.lns");
        QString error;
        QuorTesting::QtLogCapture log;
        const int64_t peak = peakHeapOf([&] { EXPECT_FALSE(Utils::repackZipToLns(package, out, {}, &error)); });
        EXPECT_TRUE(error.startsWith(c.error)) << c.what << ": " << error.toStdString();
        // The log line carries the codec's text after the fixed prefix.
        const QString codecText = error.startsWith("Can't repack lens package: ") ? error.mid(27) : error;
        EXPECT_TRUE(log.contains("Can't create lns archive: " + codecText)) << c.what;
        EXPECT_FALSE(QFile::exists(out)) << c.what;
        // The package's copy and the archive's first buffers, never the unpacked size.
        EXPECT_LT(peak, 2 * package.size() + (1 << 20))
            << c.what << ": " << peak << " bytes for a package of " << package.size();
    }
}

}  // namespace
