/*
 * Runs the tracking function end to end on a generated package and red-dot images in a temporary
 * folder, then checks the printed text. The helpers write the package and the frames; the tests
 * vary which of them exist.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>

#include "src/OE/ObjectTracker2D/testing/DotPackage.h"
#include "src/OE/ObjectTracker2D/tool/TrackFrames.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::ObjectTracker2D::TrackFrames;
using OE::ObjectTracker2D::TrackFramesOptions;

// The fixture fills an in-memory factory, but TrackFrames reads from disk, so the config and both
// models are copied out.
void writePackage(const QuorTesting::TempFolder& folder) {
    const OE::ObjectTracker2D::Fixtures::DotPackage package;
    OE::Testing::MemoryFileFactory files;
    package.AddTo(files, package.config());
    for (const char* name : {"config.json", "detector.dnn", "tracker.dnn"})
        folder.write(std::string("package/") + name, files.CreateFile(name)->ReadString());
}

void writeFrame(const QuorTesting::TempFolder& folder, const std::string& name, float x, int side = 256) {
    cv::Mat bgr;
    // The fixture draws RGBA and imwrite expects BGR; without the conversion the red dot would be
    // saved as blue.
    cv::cvtColor(OE::ObjectTracker2D::Fixtures::redDotFrame(side, side, x, 80.0f, 12), bgr, cv::COLOR_RGBA2BGR);
    ASSERT_TRUE(cv::imwrite(folder.file("frames/" + name), bgr));
}

TEST(TrackFramesTool, PrintsEachFramesObjectsFromAPackageOnDisk) {
    QuorTesting::TempFolder folder;
    writePackage(folder);
    // The text file must be skipped, and "b.png" is written before "a.png" so that creation order
    // cannot pass for name order.
    folder.write("frames/notes.txt", "not a frame");
    writeFrame(folder, "b.png", 104);
    writeFrame(folder, "a.png", 100);
    std::ostringstream out, errors;
    ASSERT_EQ(TrackFrames(folder.file("package"), folder.file("frames"), {}, out, errors), 0) << errors.str();
    const std::string text = out.str();
    // Position 0 proves that "a.png" is printed first with nothing before it.
    EXPECT_EQ(text.find("frame a.png: 1 objects\n  id "), 0u) << text;
    EXPECT_NE(text.find("frame b.png: 1 objects\n  id "), std::string::npos) << text;
    EXPECT_NE(text.find("label \"dot\""), std::string::npos);
    EXPECT_NE(text.find(" center ("), std::string::npos);
}

// Each step supplies what the previous call lacked, so the next call gets further and fails for a
// new reason.
TEST(TrackFramesTool, RefusesWhatItCannotUse) {
    QuorTesting::TempFolder folder;
    std::ostringstream out, errors;
    // Creates the folder with a file that is not an image, so the listing works but finds no
    // frames.
    folder.write("frames/.keep", "");
    EXPECT_EQ(TrackFrames(folder.file("package"), folder.file("frames"), {}, out, errors), 1);
    EXPECT_NE(errors.str().find("no frames"), std::string::npos);
    writeFrame(folder, "a.png", 100);
    EXPECT_EQ(TrackFrames(folder.file("package"), folder.file("frames"), {}, out, errors), 1);  // no package
    writePackage(folder);
    // "a.png" is 256 pixels wide and sets the size; this one is 128 and is refused when its turn
    // comes.
    writeFrame(folder, "b.png", 100, 128);
    // Cleared so that the match below can only come from the last call.
    errors.str("");
    EXPECT_EQ(TrackFrames(folder.file("package"), folder.file("frames"), {}, out, errors), 1);
    EXPECT_NE(errors.str().find("another size"), std::string::npos) << errors.str();
}

}  // namespace
