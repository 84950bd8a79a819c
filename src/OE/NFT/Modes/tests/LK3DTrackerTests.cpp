/*
 * Runs LK3DTracker and the direct mode on rendered images of a textured box, so the true pose of
 * each frame is known. BoxModel builds the patch hierarchy from one reference view, packs it into
 * an in-memory model folder and renders frames at chosen poses; moved supplies a slow path that
 * begins at that view. ThrowingFiles stands for folders whose missing files throw. The tests cover
 * construction with missing parts, grading and coasting, the transform scale, failed starts and
 * the answers of the mode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "OE/Multiview/patch3d.pb.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Direct/testing/TexturedBox.h"
#include "src/OE/Direct/tests/DirectTestImages.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/Modes/LK3DTracker.h"
#include "src/OE/NFT/Modes/TrackingModes.h"
#include "testing/base/TempFolder.h"

namespace {

namespace T = OE::Direct::Testing;
using OE::Pose;
using OE::SE3d;
using OE::NFT::LK3DTracker;
using OE::Testing::MemoryFileFactory;

// AngleAxisd expects a unit axis. Callers pass unnormalised ones, such as (1, 1, 0.2) with length
// about 1.43, so the axis is normalised here.
SE3d poseAt(double angle, const Eigen::Vector3d& axis, const Eigen::Vector3d& t) {
    return SE3d(Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized())), t);
}

// The rendered box seen from `reference`, its patch hierarchy in a model folder.
struct BoxModel {
    BoxModel() : camera(T::pinhole(640, 480, 500.0)), reference(poseAt(0.6, {1.0, 1.0, 0.2}, {0.0, 0.0, 3.0})) {
        hierarchy = T::boxHierarchy(camera, reference, 4.5 / 500.0, 6);
    }
    // The name in file must agree with "model_file" in info, or with the default when info has no
    // such key; otherwise the tracker does not find the hierarchy.
    std::shared_ptr<MemoryFileFactory> folder(const std::string& info, const io_varora_multiview::PatchHierarchy& h,
                                              const std::string& file = "patch_hierarchy.bin") const {
        auto files = std::make_shared<MemoryFileFactory>("intensity");
        files->Add("info.json", info);
        files->Add(file, h.SerializeAsString());
        return files;
    }
    std::shared_ptr<MemoryFileFactory> folder(const std::string& info) const { return folder(info, hierarchy); }
    // Renders with the camera the hierarchy was built with, so truth is the pose the tracker
    // should arrive at.
    OE::FrameData frameAt(const SE3d& truth, int number) const {
        OE::FrameData frame(6, OE::ImagePyramid::Gaussian);
        const cv::Mat image = T::renderBox(camera, truth);
        frame.SetImageData(camera, number, image.data, static_cast<unsigned long>(image.step), false);
        return frame;
    }
    OE::Camera camera;
    SE3d reference;
    io_varora_multiview::PatchHierarchy hierarchy;
};

// A folder whose missing files throw when read, as the engine's resource files do.
class ThrowingFiles : public OE::FileFactory {
public:
    explicit ThrowingFiles(std::string info) : OE::FileFactory("throwing"), info_(std::move(info)) {}
    // Only info.json exists. Any other name yields a file object, not null, whose Exists is false
    // and whose reads throw. The entries point into info_, so the factory must outlive them.
    std::unique_ptr<OE::File> CreateFile(const std::string& name) override {
        return std::make_unique<Entry>(name == "info.json" ? &info_ : nullptr);
    }
    std::unique_ptr<OE::FileFactory> SubFactory(const std::string&) override { return nullptr; }

private:
    struct Entry : OE::File {
        explicit Entry(const std::string* text) : text_(text) {}
        // Goes through ReadString so that reading bytes from a missing file throws as well.
        std::vector<char> ReadBytes() override {
            const std::string t = ReadString();
            return {t.begin(), t.end()};
        }
        std::string ReadString() override {
            if (!text_)
                throw std::runtime_error("no such file");
            return *text_;
        }
        bool Exists() override { return text_ != nullptr; }
        std::string Identifier() override { return "entry"; }
        const std::string* text_;
    };
    std::string info_;
};

// moved(0) is the reference pose. At i = 4 the angle is 0.64 and the translation (0.032, -0.02,
// 3.04), so neighbouring frames differ little and each can be tracked from the one before.
SE3d moved(int i) {
    return poseAt(0.6 + 0.01 * i, {1.0, 1.0, 0.2 + 0.01 * i}, {0.008 * i, -0.005 * i, 3.0 + 0.01 * i});
}

TEST(VisionLK3DTracker, DefaultsAndTheModelFile) {
    const BoxModel box;
    // The folder is a temporary that is gone after this statement. That works because the
    // constructor does its reading at once and keeps no reference to the factory.
    LK3DTracker defaults(*box.folder("{}"));
    EXPECT_EQ(defaults.goodTrackingCostThresh, 0.5);
    EXPECT_EQ(defaults.poorTrackingCostThresh, 0.75);
    EXPECT_EQ(defaults.f2fTrackingCostThresh, 0.5);
    EXPECT_EQ(defaults.minNumTrackedPatches, 50);
    EXPECT_EQ(defaults.maxLostFrames, 50);
    EXPECT_EQ(defaults.state, 0);
    // The value 7 shows that the description overrides the default of 50. The hierarchy is stored
    // only as box.bin, the name given in the description.
    const LK3DTracker named(*box.folder(R"({"model_file": "box.bin", "maxLostFrames": 7})", box.hierarchy, "box.bin"));
    EXPECT_EQ(named.maxLostFrames, 7);

    // Capturing starts here, after the trackers above were built, so the first text belongs to the
    // folder without a model.
    OE::Testing::VisionLogCapture log;
    auto missing = std::make_shared<MemoryFileFactory>("empty");
    missing->Add("info.json", "{}");
    LK3DTracker alone(*missing);
    // With no patches loaded the count stays below minNumTrackedPatches, so the start fails and
    // state goes back to 0.
    alone.Initialise(box.frameAt(box.reference, 1), Pose(box.reference));
    EXPECT_EQ(alone.state, 0);
    ASSERT_FALSE(log.texts().empty());
    // The message carries its own newline; the logger adds the prefix and a second newline.
    EXPECT_EQ(log.texts()[0], "VaroRA: Model file does not exist.\n\n");
    EXPECT_THROW(LK3DTracker(*std::make_shared<MemoryFileFactory>("none")), std::exception);

    // A folder on disk without the model file: the tracker's line, then the file layer's.
    const QuorTesting::TempFolder disk;
    disk.write("info.json", "{}");
    OE::SystemFileFactory files(disk.path());
    OE::Testing::VisionLogCapture diskLog;
    const LK3DTracker withoutModel(files);
    // Asserted before indexing. It is a lower bound because the tracker logs a further line when
    // the stream cannot be opened.
    ASSERT_GE(diskLog.texts().size(), 2u);
    EXPECT_EQ(diskLog.texts()[0], "VaroRA: Model file does not exist.\n\n");
    EXPECT_EQ(diskLog.texts()[1], "VaroRA: Could not open file: " + disk.file("patch_hierarchy.bin") + "\n\n");

    // Files that throw when missing: construction still goes on without a model, and a
    // missing description still fails with the parser's error.
    ThrowingFiles throwing("{}");
    OE::Testing::VisionLogCapture throwingLog;
    const LK3DTracker fromThrowingFiles(throwing);
    ASSERT_GE(throwingLog.texts().size(), 2u);
    EXPECT_EQ(throwingLog.texts()[0], "VaroRA: Model file does not exist.\n\n");
    EXPECT_EQ(throwingLog.texts()[1], "VaroRA: Model file could not be opened.\n\n");
    // This info.json reads as an empty string, the same text the constructor falls back to when
    // reading throws.
    ThrowingFiles noInfo("");
    // Braces are needed: with parentheses the statement would declare a variable named noInfo
    // instead of constructing a tracker from it.
    EXPECT_THROW(LK3DTracker{noInfo}, nlohmann::json::parse_error);
}

TEST(VisionLK3DTracker, TracksTheRenderedBoxAndCoastsOnPoorFrames) {
    const BoxModel box;
    LK3DTracker tracker(*box.folder("{}"));
    tracker.Initialise(box.frameAt(box.reference, 0), Pose(box.reference));
    ASSERT_EQ(tracker.state, 2);
    // The frames must be fed in order, because each alignment starts from the pose of the previous
    // one.
    for (int i = 1; i <= 4; ++i) {
        tracker.Update(box.frameAt(moved(i), i));
        ASSERT_EQ(tracker.state, 2) << i;
        EXPECT_LT((tracker.GetPose().Translation() - moved(i).translation()).norm(), 0.02) << i;
    }
    // Nothing counts as good any more: 50 poor frames coast, the 51st ends tracking.
    LK3DTracker poor = tracker;
    // A threshold of -1 cannot be met by a mean cost of zero or more. The poor threshold stays at
    // 0.75, so well-aligned frames grade as poor rather than lost.
    poor.goodTrackingCostThresh = -1.0;
    // Repeating one frame at the last tracked pose keeps the alignment itself sound, so only the
    // poor count can end tracking. That count starts at 0 because the frame before was good.
    const OE::FrameData still = box.frameAt(moved(4), 5);
    for (int i = 1; i <= 50; ++i) {
        poor.Update(still);
        ASSERT_EQ(poor.state, 3) << i;
    }
    poor.Update(still);
    EXPECT_EQ(poor.state, 0);
    // The copy it was made from tracks on.
    tracker.Update(box.frameAt(moved(5), 5));
    EXPECT_EQ(tracker.state, 2);
}

TEST(VisionLK3DTracker, TransformScaleAndFailedStarts) {
    const BoxModel box;
    io_varora_multiview::PatchHierarchy scaled = box.hierarchy;
    // Calling mutable_transform also marks the transform as present, which is what makes the
    // constructor read it.
    scaled.mutable_transform()->set_scale(2.0);
    LK3DTracker half(*box.folder("{}", scaled));
    half.Initialise(box.frameAt(box.reference, 0), Pose(box.reference));
    ASSERT_EQ(half.state, 2);
    // The file's scale of 2 becomes a modelScale of 0.5, so a depth of 3.0 is reported as 1.5. The
    // equality also needs modelPose to add no translation.
    EXPECT_TRUE(half.GetPose().Translation().isApprox(half.pose.Translation() / 2.0, 1e-12));

    OE::Testing::VisionLogCapture log;
    // Zero and NaN are both refused before modelScale is assigned, so it keeps 1.0. LoadModel is
    // skipped, and the following start finds no patches.
    for (const double bad : {0.0, std::nan("")}) {
        io_varora_multiview::PatchHierarchy refused = box.hierarchy;
        refused.mutable_transform()->set_scale(bad);
        LK3DTracker tracker(*box.folder("{}", refused));
        tracker.Initialise(box.frameAt(box.reference, 0), Pose(box.reference));
        EXPECT_EQ(tracker.state, 0) << bad;
        EXPECT_EQ(tracker.modelScale, 1.0);
    }
    // One line for each refused scale; the failed starts add none.
    EXPECT_EQ(log.texts().size(), 2u);

    // A start far off fails and leaves the tracker as it was.
    LK3DTracker tracker(*box.folder("{}"));
    const Pose wrong(poseAt(1.4, {0.2, 1.0, 0.0}, {0.5, 0.3, 5.0}));
    // The start is turned by 1.4 instead of 0.6 and placed at depth 5 instead of 3. Initialise
    // must put back the identity pose and clear any templates made on the way.
    tracker.Initialise(box.frameAt(box.reference, 0), wrong);
    EXPECT_EQ(tracker.state, 0);
    EXPECT_TRUE(tracker.pose.GetMatrix4().isApprox(Eigen::Matrix4d::Identity()));
    EXPECT_FALSE(tracker.tracker2D.HasTemplates());
}

// Goes through InitTracking and Track instead of the tracker itself, moving the state from call to
// call as a caller has to.
TEST(VisionLK3DTracker, DirectModeAnswersUntilLost) {
    const BoxModel box;
    auto model = std::make_shared<OE::NFT::IntensityMapModel>();
    model->fileFactory = box.folder("{}");
    auto state = OE::NFT::Direct::InitTracking(model, box.frameAt(box.reference, 0), Pose(box.reference));
    ASSERT_TRUE(state);
    auto tracked = OE::NFT::Direct::Track(box.frameAt(moved(1), 1), std::move(*state));
    ASSERT_TRUE(tracked);
    EXPECT_EQ(std::get<1>(*tracked), 0);
    // Rows come before columns, so this matches the 640 by 480 camera. A uniform grey has no
    // texture to align the patches to.
    const cv::Mat blank(480, 640, CV_8UC1, cv::Scalar(90));
    OE::FrameData empty(6, OE::ImagePyramid::Gaussian);
    empty.SetImageData(box.camera, 2, blank.data, static_cast<unsigned long>(blank.step), false);
    // One such frame is enough: too few patches or too high a cost sets state 0 directly, without
    // coasting first.
    EXPECT_FALSE(OE::NFT::Direct::Track(empty, std::move(std::get<2>(*tracked))));
    // A failed start still gives a state; its first Track is empty.
    auto failed = OE::NFT::Direct::InitTracking(model, empty, Pose(box.reference));
    ASSERT_TRUE(failed);
    // Here Update returns at once because state is still 0, and Track turns that into an empty
    // answer.
    EXPECT_FALSE(OE::NFT::Direct::Track(empty, std::move(*failed)));
}

}  // namespace
