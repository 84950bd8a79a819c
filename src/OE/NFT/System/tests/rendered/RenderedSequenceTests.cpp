// The natural-feature system with the real detectors, loader and trackers on
// a rendered sequence of opencv-doc's graf1.png seen along a trajectory.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "src/OE/Localizer/VocabularyBuilder/VocabularyTreeBuilder.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/NFT/Detection/DetectorState.h"
#include "src/OE/NFT/System/NFTSystem.h"
#include "src/OE/NFT/tests/TargetScene.h"

namespace {

using OE::Pose;
using OE::NFT::System;
using OE::Testing::MemoryFileFactory;
namespace Scene = OE::NFT::testing;
namespace fs = std::filesystem;

const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";
// Also sets the speed of the motion, because the trajectory is spread over this many frames: a
// smaller number means larger steps between frames.
constexpr int FRAMES = 200;

// Clustered from pictures that are not targets.
const std::string& vocabularyTree() {
    // Built on the first call and then reused, so both executor passes and the tool fixture share
    // a single clustering run.
    static const std::string tree = [] {
        const cv::Mat descriptors = OE::Localizer::orbDescriptorsOf(
            {DATA + "baboon.jpg", DATA + "fruits.jpg", DATA + "building.jpg", DATA + "leuvenA.jpg", DATA + "aero1.jpg"},
            1500);
        return OE::Localizer::buildVocabularyTreeFile(descriptors, 10, 2);
    }();
    return tree;
}

const cv::Mat& target() {
    // The model's image and the rendered frames both come from this one picture.
    static const cv::Mat grey = Scene::loadTarget(400);
    return grey;
}

std::string targetPng() {
    std::vector<unsigned char> bytes;
    // PNG is lossless, so the loader gets the same pixels that the renderer draws from.
    cv::imencode(".png", target(), bytes);
    return std::string(bytes.begin(), bytes.end());
}

// graf1 facing the camera (its y up, the camera's down), approaching and turning.
Pose truthAt(int frame) {
    // Runs from 0 at frame 0 to exactly 1 at frame 199. The distance shrinks from 1.6 to 1.3
    // meanwhile, and the tilt about y peaks at -0.2 halfway and returns to 0.
    const double s = static_cast<double>(frame) / (FRAMES - 1);
    const Eigen::Vector3d tilt(0.25 * s, -0.2 * std::sin(M_PI * s), 0.15 * s);
    const Eigen::Vector3d position(0.08 * std::sin(2 * M_PI * s), -0.05 * s, 1.6 - 0.3 * s);
    // The tilt is applied first, about the target's own axes, then the half turn about x that
    // flips y and z. It has no translation, so the result's translation is exactly the position
    // above.
    return Pose(Eigen::Quaterniond(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX())), position) *
           Pose(tilt, Eigen::Vector3d::Zero());
}

cv::Mat frameAt(int frame) {
    static const OE::NFT::PlanarModel plane(Scene::imageOf(target()), 1.0);
    return Scene::renderPlanar(target(), plane, truthAt(frame));
}

double rotationErrorDegrees(const Pose& a, const Pose& b) {
    // The transpose of a rotation is its inverse, so this is the turn from one pose to the other.
    // Its angle lies between 0 and 180 degrees whatever the axis, and equal rotations give 0.
    const Eigen::AngleAxisd difference(a.rotationMatrix.transpose() * b.rotationMatrix);
    return difference.angle() * 180.0 / M_PI;
}

TEST(VisionNFTRenderedSequence, FollowsGraf1ForTwoHundredFramesWithEitherExecutor) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "inline");
        auto systemData = std::make_shared<MemoryFileFactory>("system");
        systemData->Add(OE::NFT::DetectorConstants::BLURRY_TREE_FILE, vocabularyTree());
        systemData->Add(OE::NFT::DetectorConstants::SHARP_TREE_FILE, vocabularyTree());
        auto model = std::make_shared<MemoryFileFactory>("graf1");
        model->Add("info.json", "{}");
        model->Add("image.png", targetPng());

        System::Params params;
        params.runInBackground = background;
        params.detectionBudgetPercent = 50;
        System system(systemData, params);
        system.SetDefaultImuToCameraRotation(true);
        system.CreateModel("graf1");
        system.UpdateModelChunkList("graf1", {model});

        int tracked = 0;
        double worstTranslation = 0.0;
        double worstRotation = 0.0;
        for (int i = 0; i < FRAMES; ++i) {
            // Background work of the previous frame finished: the run is repeatable.
            system.executor().WaitForJobs();
            const cv::Mat frame = frameAt(i);
            // The attitude is marked invalid, so the pose has to come from the images. Passing the
            // matrix's own step keeps rows right even if they are padded.
            system.SetFrameData(Scene::viewCamera(), frame.data, frame.step, false, Eigen::Quaternionf::Identity(),
                                OE::GPSFrame(), OE::VendorSLAMData(), false);
            system.Update();
            // Untracked frames are left out of the error figures; the count checked after the loop
            // keeps a run with many of them from passing.
            if (system.GetState() != 1)
                continue;
            ++tracked;
            const System::TrackingInfo info = system.GetTrackingInfo();
            EXPECT_EQ(info.modelName, "graf1") << i;
            // The worst frame is kept, not a mean, so a single bad pose fails the test.
            worstTranslation = std::max(worstTranslation, (info.pose.Translation() - truthAt(i).Translation()).norm());
            worstRotation = std::max(worstRotation, rotationErrorDegrees(info.pose, truthAt(i)));
        }
        // At most five of the 200 frames may go untracked, which leaves room for loading and the
        // first detection.
        EXPECT_GE(tracked, FRAMES - 5);
        EXPECT_LT(worstTranslation, 0.03);  // under 2% of the distance
        EXPECT_LT(worstRotation, 2.0);
    }
}

// Writes the tool's inputs (vocabulary, model folder, the first frames) into
// the folder named by NFT_TOOL_FIXTURE; the tool's smoke test reads them.
TEST(VisionNFTRenderedSequence, WritesTheToolFixture) {
    const char* folder = std::getenv("NFT_TOOL_FIXTURE");
    // Without the variable the test stops before it touches the disk.
    if (!folder)
        GTEST_SKIP() << "NFT_TOOL_FIXTURE not set";
    const fs::path root(folder);
    // Deletes everything in the named folder, so it must be one kept for this fixture. The
    // subfolders are made next because output streams and imwrite do not create missing
    // directories.
    fs::remove_all(root);
    fs::create_directories(root / "system");
    fs::create_directories(root / "graf1");
    fs::create_directories(root / "frames");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement.
    std::ofstream(root / "system" / OE::NFT::DetectorConstants::BLURRY_TREE_FILE, std::ios::binary) << vocabularyTree();
    std::ofstream(root / "system" / OE::NFT::DetectorConstants::SHARP_TREE_FILE, std::ios::binary) << vocabularyTree();
    std::ofstream(root / "graf1" / "info.json") << "{}";
    ASSERT_TRUE(cv::imwrite((root / "graf1" / "image.png").string(), target()));
    for (int i = 0; i < 20; ++i) {
        char name[32];
        // Zero padding makes name order equal frame order. Every tenth pose is taken, up to frame
        // 190 for frame019.png, so the motion between files is ten times that of the tracking
        // test.
        std::snprintf(name, sizeof name, "frame%03d.png", i);
        ASSERT_TRUE(cv::imwrite((root / "frames" / name).string(), frameAt(i * 10)));
    }
}

}  // namespace
