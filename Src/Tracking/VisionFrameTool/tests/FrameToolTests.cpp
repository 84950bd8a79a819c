/*
 * Runs the frame tool in-process on a sample photograph and checks its printed text, its status
 * and the tiled PNG. The first test takes the same image by plain path and from an archive built
 * on the spot, and the second covers a missing image and a missing archive. Output goes to a
 * temporary folder per test.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>

#include "lns/tests/support/ArchiveBuilder.h"
#include "Src/Tracking/VisionFrameTool/FrameTool.h"
#include "testing/base/TempFolder.h"

namespace {

// The first test needs this file on the machine and stops at its ASSERT without it.
const std::string GRAF = "/usr/share/doc/opencv-doc/examples/data/graf1.png";

// Joins both streams so that a test can search for normal output and error messages alike.
std::string runTool(const OE::FrameTool::Options& options, int expectedStatus = 0) {
    std::ostringstream out, errors;
    EXPECT_EQ(OE::FrameTool::run(options, out, errors), expectedStatus) << errors.str();
    return out.str() + errors.str();
}

TEST(VisionFrameTool, PathAndArchiveEntriesGiveEqualChecksums) {
    QuorTesting::TempFolder folder;
    const cv::Mat graf = cv::imread(GRAF, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(graf.empty());
    const std::string fromPath = runTool({GRAF, folder.path(), 3, false, false});
    std::ostringstream sizes;
    // Level 1 is expected at half size rounded down to an even number: a width of 802 would give
    // 802 / 4 * 2 = 400, not 401.
    sizes << "level 0 " << graf.cols << "x" << graf.rows << "\nlevel 1 " << graf.cols / 4 * 2 << "x"
          << graf.rows / 4 * 2;
    EXPECT_NE(fromPath.find(sizes.str()), std::string::npos) << fromPath;
    EXPECT_NE(fromPath.find("checksums equal"), std::string::npos);
    // Read before the archive runs below, which write their own pyramid.png into the same folder.
    const cv::Mat tiled = cv::imread(folder.file("pyramid.png"), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(tiled.cols, graf.cols);
    EXPECT_EQ(tiled.rows, graf.rows + graf.rows / 4 * 2);

    const std::string png = QuorTesting::TempFolder::read(GRAF);
    const LNSTest::Bytes archive =
        LNSTest::ArchiveBuilder::mergedArchive(0, {{"graf.png", png}, {"images/graf.png", png}}).build();
    const std::string archivePath = folder.write("lens.lns", std::string(archive.begin(), archive.end()));
    // One entry at the archive's root and one in a folder, so both ways of splitting an archive
    // path are taken.
    for (const std::string entry : {"graf.png", "images/graf.png"}) {
        const std::string fromArchive = runTool({"lns://" + archivePath + "@@" + entry, folder.path(), 3, true, true});
        EXPECT_NE(fromArchive.find(sizes.str()), std::string::npos) << fromArchive;
        EXPECT_NE(fromArchive.find("checksums equal"), std::string::npos) << fromArchive;
    }
}

TEST(VisionFrameTool, UnloadableImagesFail) {
    QuorTesting::TempFolder folder;
    EXPECT_NE(runTool({folder.file("absent.png"), folder.path(), 3, false, false}, 1).find("cannot load"),
              std::string::npos);
    // The message arrives through the exception handler in run, hence the "failed: " prefix.
    EXPECT_NE(runTool({"lns://" + folder.file("absent.lns") + "@@a.png", folder.path(), 3, false, false}, 1)
                  .find("failed: Cannot open compressed file"),
              std::string::npos);
}

}  // namespace
