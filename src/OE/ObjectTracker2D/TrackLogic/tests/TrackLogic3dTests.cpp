/*
 * Checks how TrackLogic3d turns landmarks with relative depth into absolute coordinates, and how
 * it obtains the reference length that fixes their scale. The fixture writes a config into an
 * in-memory package, sets up a logic from it and hands it to the test. Some tests then call the
 * solver or the length measurement directly, while others feed frames through SetFrameData
 * followed by Update. Log captures confirm which branch the solver took.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/TrackLogic/TrackLogic3d.h"
#include "src/OE/ObjectTracker2D/testing/DotPackage.h"
#include "testing/base/CommaLocale.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

// Matches a substring, so a test can give just the leading digits of a logged number.
bool logged(const OE::Testing::VisionLogCapture& log, const std::string& text) {
    const auto texts = log.texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

json camera() { return {{"fx", 100}, {"fy", 100}, {"cx", 0}, {"cy", 0}, {"distortion_coefficients", {0, 0, 0, 0}}}; }

class Logic3d : public ::testing::Test {
protected:
    // The reference keys are written last and replace any in section3d. The device section goes
    // under ios_mid_end, which is the section read for device class 2. The logic is returned even
    // when Setup is expected to fail.
    std::shared_ptr<TrackLogic3d> make(json section3d, int frameSide = 256, bool expectSetup = true) {
        json document = package.config();
        document["track_logic_3d"] = std::move(section3d);
        document["track_logic_3d"]["reference_vector_start_landmark_key"] = "a";
        document["track_logic_3d"]["reference_vector_end_landmark_key"] = "b";
        if (device.size())
            document["ios_mid_end"] = {{"track_logic_3d", device}};
        package.AddTo(*files, document);
        auto system = std::make_shared<SystemConfig>();
        system->jsonReader = std::make_shared<JsonFileReader>(document);
        system->frameWidth = frameSide;
        system->frameHeight = frameSide;
        system->runAsync = false;
        auto logic = std::make_shared<TrackLogic3d>();
        EXPECT_EQ(logic->Setup(files, system, static_cast<TargetDeviceClass>(2), ""), expectSetup);
        return logic;
    }
    // Normalised image position (u, v) of a landmark in the 256-pixel view (f = 100, centre 0).
    static cv::Point3f at(float u, float v, float z) { return {u * 100 / 256, v * 100 / 256, z}; }

    Fixtures::DotPackage package;
    std::shared_ptr<OE::Testing::MemoryFileFactory> files = std::make_shared<OE::Testing::MemoryFileFactory>();
    // These two keys count only in a device section; in the general one they are ignored. Without
    // the model entry the fisheye default would apply, and image positions would no longer be
    // proportional to x / z as the expected values assume.
    json device = {{"default_reference_vector_length", 0.1}, {"camera_model", "opencv_default"}};
};

// With root depth Z, b lies at (0.1 Z, 0, Z) and a at (0, 0, Z). Their distance 0.1 Z must equal
// 0.1, hence Z = 1.
TEST_F(Logic3d, FixedLengthSolvesTheRootDepth) {
    const auto logic = make({{"left_camera", camera()}});
    Object object;
    object.landmarks3D = {{"a", at(0, 0, 0)}, {"b", at(0.1f, 0, 0)}};
    ASSERT_TRUE(logic->CalculateAbsolute3dCoordinates(object, 0.1f));
    EXPECT_NEAR(object.absoluteLandmarks3D.at("b").x, 0.1f, 1e-5);
    EXPECT_NEAR(object.absoluteLandmarks3D.at("b").z, 1.0f, 1e-5);
    EXPECT_NEAR(object.absoluteLandmarks3D.at("a").z, 1.0f, 1e-5);

    OE::Testing::VisionLogCapture log;
    // Both roots positive: warned, the greater used.
    Object both;
    // Here b is at (2(Z - 0.9), 0, Z - 0.9), so length 1 gives 4(Z - 0.9)² + 0.81 = 1, that is 4Z²
    // - 7.2Z + 3.05 = 0. The discriminant is 3.04 and the roots are about 1.118 and 0.682.
    both.landmarks3D = {{"a", at(0, 0, 0)}, {"b", at(2, 0, -0.9f)}};
    ASSERT_TRUE(logic->CalculateAbsolute3dCoordinates(both, 1.0f));
    EXPECT_TRUE(logged(log, "Positive second root depth when solving quadratic: 0.68"));
    EXPECT_NEAR(both.absoluteLandmarks3D.at("a").z, (7.2 + std::sqrt(3.04)) / 8, 1e-3);
    // A negative discriminant keeps the last frame's values.
    object.landmarks3D["b"].z = 2;
    // The points are now 2 apart in depth alone, so no root depth can bring them within 0.1.
    EXPECT_FALSE(logic->CalculateAbsolute3dCoordinates(object, 0.1f));
    EXPECT_TRUE(logged(log, "Discrimant < 0 when solving quadratic equation for root depth"));
    EXPECT_NEAR(object.absoluteLandmarks3D.at("b").z, 1.0f, 1e-5);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.source, "src/OE/ObjectTracker2D/TrackLogic/TrackLogic3d") << line.text;
        EXPECT_EQ(line.function, "CalculateAbsolute3dCoordinates") << line.text;
        // The two messages are told apart by level, and each must report its own place in the
        // source. Moving those log statements means updating these values.
        EXPECT_EQ(line.sourceLine, line.level == 1u ? 303u : 309u) << line.text;
    }
    {
        // The root is written with a point under a comma locale too.
        QuorTesting::CommaLocale comma;
        // Without an active comma locale the check below would pass trivially.
        ASSERT_TRUE(comma.active());
        OE::Testing::VisionLogCapture commaLog;
        Object again;
        again.landmarks3D = both.landmarks3D;
        ASSERT_TRUE(logic->CalculateAbsolute3dCoordinates(again, 1.0f));
        EXPECT_TRUE(logged(commaLog, "Positive second root depth when solving quadratic: 0.68"));
    }
}

// The lifter of the test package fills no reference landmark: the first
// tracked frame's lookup throws out of Update.
TEST_F(Logic3d, ObjectsWithoutTheReferenceLandmarksThrowOutOfUpdate) {
    const auto logic = make({{"left_camera", camera()}});
    FrameData frame;
    frame.image = Fixtures::redDotFrame(256, 256, 100, 100, package.dotSize);
    bool thrown = false;
    // The throw comes with the first tracked frame, which need not be the first one fed, so up to
    // three are tried.
    for (int i = 0; i < 3 && !thrown; ++i) {
        logic->SetFrameData(frame);
        try {
            logic->Update(std::make_shared<IUpdateParameters>());
        } catch (const std::out_of_range&) {
            thrown = true;
        }
    }
    EXPECT_TRUE(thrown);
    // The failed lookup must leave no half-filled coordinates on the objects.
    for (const auto& object : logic->GetObjects())
        EXPECT_TRUE(object->absoluteLandmarks3D.empty());
    // No left camera: refused.
    make(json::object(), 256, false);
}

TEST_F(Logic3d, MeasuredLengthsSplitFramesAndMedians) {
    // Replaces the fixture's section, so there is no default length and it has to be measured over
    // four samples.
    device = {{"setup_frames_number", 4}, {"camera_model", "opencv_default"}};
    const auto logic = make({{"left_camera", camera()},
                             {"right_camera", camera()},
                             {"left_to_right_camera_translation_vector", {-0.1, 0, 0}},
                             {"left_to_right_camera_rotation_vector", {0, 0, 0}}},
                            640, true);
    // Side by side: the logic sees the left half, the right one is kept apart.
    cv::Mat frame(640, 1280, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    // The value 9 marks the right half, so the view check below can tell it from the black left
    // half.
    frame.colRange(640, 1280).setTo(cv::Scalar(9, 9, 9, 255));
    FrameData data;
    data.image = frame;
    logic->SetFrameData(data);
    EXPECT_EQ(logic->Frame().size(), cv::Size(640, 640));
    // Equal data pointers mean the left view refers to the caller's pixels instead of a copy.
    EXPECT_EQ(logic->Frame().data, frame.data);
    ASSERT_EQ(logic->RightView().size(), cv::Size(640, 640));
    EXPECT_EQ(logic->RightView().at<cv::Vec4b>(0, 0)[0], 9);

    // Three unsorted samples are one short of setup_frames_number, so no length is published yet.
    for (float sample : {4.0f, 1.0f, 3.0f})
        logic->AddReferenceLengthSample(7, sample);
    EXPECT_FALSE(logic->ReferenceLengths().count(7));
    logic->AddReferenceLengthSample(7, 2.0f);
    EXPECT_FLOAT_EQ(logic->ReferenceLengths().at(7), 3.0f);  // index 2 of (1, 2, 3, 4)

    // Two views of the same pair of points 0.1 apart in depth 1 measure 0.1.
    Object left, right;
    // In pixels, a is at 320 on the left and 310 on the right, and b at 330 and 320. Both
    // disparities are 10, so with f = 100 and a baseline of 0.1 the depth is 100 * 0.1 / 10 = 1.
    // At that depth 10 pixels span 0.1.
    left.landmarks = {{"a", {0.5f, 0.5f}}, {"b", {0.5f + 10.0f / 640, 0.5f}}};
    right.landmarks = {{"a", {0.5f - 10.0f / 640, 0.5f}}, {"b", {0.5f, 0.5f}}};
    EXPECT_NEAR(logic->MeasureReferenceLength(left, right), 0.1f, 1e-3);

    // Lengths are kept by id for the logic's lifetime, also with no track left.
    logic->SetFrameData(data);
    logic->Update(std::make_shared<IUpdateParameters>());
    EXPECT_FLOAT_EQ(logic->ReferenceLengths().at(7), 3.0f);
}

}  // namespace
}  // namespace OE::ObjectTracker2D
