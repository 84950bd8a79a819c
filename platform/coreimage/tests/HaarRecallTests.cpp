// The low-accuracy frame search with the Haar cascade against OpenCV's Haar frontal cascade
// alone on the same camera frames (FrameSearchTables.h): the faces the Haar cascade finds on
// the 1280x720 frame (from the search's smallest face up) found by the search too; and nothing
// on faceless pictures.
#include <gtest/gtest.h>

#include "platform/coreimage/FaceDetector.h"
#include "platform/coreimage/tests/FrameSearchTables.h"

namespace Platform::CoreImage {
namespace {

using namespace FrameSearchTables;

TEST(CascadeFaceDetector, TheFrameSearchFindsTheFacesTheHaarCascadeFindsOnTheFrame) {
    auto detector = createFaceDetector(Accuracy::Low);
    ASSERT_TRUE(detector);
    const Recall recall = recallAgainstTheHaarCascade(*detector);
    // The search runs at less than half the frame's resolution: the Haar cascade on the whole
    // frame keeps a few faces it cannot see (137 of 150 found on these frames, 58 before the
    // search kept the Haar cascade at every size and stopped equalising).
    EXPECT_GE(recall.searchFound, 0.9 * recall.haarFound);
    EXPECT_LE(recall.missed, 0.1 * recall.haarFound);
}

// None of these stills' faces was found while the search handed faces of 48 pixels and more
// to the LBP cascade.
TEST(CascadeFaceDetector, TheFrameSearchFindsTheFaceOfMegamindsStills) {
    auto detector = createFaceDetector(Accuracy::Low);
    ASSERT_TRUE(detector);
    const int checked = checkMegamindStills(*detector);
    if (checked == 0)
        GTEST_SKIP() << "opencv-doc's Megamind.avi is not installed";
    EXPECT_EQ(checked, 3);
}

TEST(CascadeFaceDetector, TheFrameSearchFindsNoFaceInFacelessPictures) {
    auto detector = createFaceDetector(Accuracy::Low);
    ASSERT_TRUE(detector);
    expectNoFaceInFacelessPictures(*detector);
}

}  // namespace
}  // namespace Platform::CoreImage
