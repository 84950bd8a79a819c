/*
 * Runs pose inference on small synthetic pictures through a three-joint test network whose heat
 * maps are simply the colour channels, so the expected peaks can be worked out by hand. A clock
 * moved by the tests replaces the steady one, which makes the spacing of network runs exact. The
 * Detect tests follow landmarks, tracking state and window scale over successive calls on one
 * person object. The remaining tests build the inference from altered configurations and check
 * sizes, names and the kind and text of errors.
 */
#include "src/OE/Skeleton/PoseZavaVidModelInference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Skeleton/internal/PoseClock.h"
#include "src/OE/Skeleton/testing/PoseTestModel.h"

namespace OE::Skeleton {
namespace {

// Twice the 16 × 16 network input of the test configuration, so a whole-picture window shrinks by
// exactly 2. Normalised landmarks times this value are picture pixels.
constexpr int IMAGE = 32;
using Testing::dotConfig;
using Testing::folder;

// The function from source() keeps a pointer to this object, so the clock must stay in place and
// outlive the inference; the tests declare it first for that reason. It starts at 1000 seconds,
// far past the initial zero of lastRunTime_.
struct ManualClock {
    std::int64_t nanoseconds = 1'000'000'000'000;
    std::function<std::int64_t()> source() {
        return [this] { return nanoseconds; };
    }
};

// 2 × 2 blocks of one BGR channel, aligned so a 2× reduction keeps them whole.
cv::Mat imageWith(std::vector<std::pair<cv::Point, int>> blobs) {
    cv::Mat image(IMAGE, IMAGE, CV_8UC3, cv::Scalar(0, 0, 0));
    for (const auto& [at, channel] : blobs) {
        cv::Scalar colour(0, 0, 0);
        // Channel 0, 1 or 2 (blue, green, red) lights up the joint of the same index. The block's
        // corner may be at most 30 in x and y, because OpenCV rejects a rectangle that leaves the
        // 32 × 32 picture.
        colour[channel] = 255;
        image(cv::Rect(at.x, at.y, 2, 2)).setTo(colour);
    }
    return image;
}

TEST(PoseInference, PeaksOfTheWholePictureWindow) {
    ManualClock clock;
    nlohmann::json config = dotConfig();
    config["enable_tracker"] = false;
    PoseZavaVidModelInference inference(folder(config), Params{});
    PoseClockAccess::use(inference, clock.source());
    Object person;
    inference.Detect(imageWith({{{8, 20}, 0}}), person);
    ASSERT_EQ(person.landmarks.size(), 3u);
    // Window = the picture, 32 → 16: the blob lands at (4, 10) of the maps.
    EXPECT_FLOAT_EQ(person.landmarks[0].x, 0.25f);
    // Row 10 of 16 gives 0.625, as column 4 of 16 gives 0.25 for x: a peak is reported at its
    // cell's start, not at its middle, which would be 10.5 / 16.
    EXPECT_FLOAT_EQ(person.landmarks[0].y, 0.625f);
    // A full channel gives 255 / 255 − 0.5 = 0.5; an empty one gives −0.5, below the minimum score
    // of 0.2.
    EXPECT_NEAR(person.landmarks[0].score, 0.5f, 1e-3f);
    // An all-equal map: the first position, with that value.
    EXPECT_FLOAT_EQ(person.landmarks[1].x, 0.0f);
    EXPECT_FLOAT_EQ(person.landmarks[1].y, 0.0f);
    EXPECT_NEAR(person.landmarks[1].score, -0.5f, 1e-3f);
    EXPECT_FALSE(person.isTracked);
}

TEST(PoseInference, FoundPersonCentresTheNextWindow) {
    ManualClock clock;
    nlohmann::json config = dotConfig();
    config["scale_triples"] = {{0, 1, 2.0}};
    PoseZavaVidModelInference inference(folder(config), Params{});
    PoseClockAccess::use(inference, clock.source());
    Object person;
    // Joint 0 at pixel (8, 8), joint 1 at (20, 8): bone length 12, weight 2.
    inference.Detect(imageWith({{{8, 8}, 0}, {{20, 8}, 1}}), person);
    EXPECT_TRUE(person.isTracked);
    // Scale and centre are in picture pixels, unlike the normalised landmarks: 12 × 2 = 24 for the
    // scale, and (8 + 20) / 2 = 14 for the centre between the two joints of "center_joint_ids".
    EXPECT_FLOAT_EQ(person.scale, 24.0f);
    EXPECT_FLOAT_EQ(person.centerX, 14.0f);
    EXPECT_FLOAT_EQ(person.centerY, 8.0f);

    // The next window: 24 × 24 about (14, 8), so the same blobs are found
    // again at the same picture positions, now at a finer step.
    clock.nanoseconds += 100'000'000;
    inference.Detect(imageWith({{{8, 8}, 0}, {{20, 8}, 1}}), person);
    EXPECT_TRUE(person.isTracked);
    // The window is now 24 pixels over 16 cells, 1.5 pixels a step, so a peak need not fall
    // exactly on the block's corner; hence the tolerance of one pixel. Landmarks stay relative to
    // the whole picture, not to the window.
    EXPECT_NEAR(person.landmarks[0].x * IMAGE, 8.0f, 1.0f);
    EXPECT_NEAR(person.landmarks[1].x * IMAGE, 20.0f, 1.0f);
    EXPECT_NEAR(person.landmarks[0].y * IMAGE, 8.0f, 1.0f);
}

TEST(PoseInference, UntrackedRunsAlternateZoomFactors) {
    ManualClock clock;
    nlohmann::json config = dotConfig();
    config["scale_factors"] = {1.0, 1.5};
    PoseZavaVidModelInference inference(folder(config), Params{});
    PoseClockAccess::use(inference, clock.source());
    Object person;
    // Picture size times factor: 32 × 1.0 = 32 and 32 × 1.5 = 48. The third run shows the list
    // starting over after its last entry.
    const float expected[] = {32.0f, 48.0f, 32.0f, 48.0f};
    for (const float scale : expected) {
        // A black picture scores −0.5 for each joint, so no person is found and the next run takes
        // the next factor.
        inference.Detect(imageWith({}), person);
        EXPECT_FALSE(person.isTracked);
        EXPECT_FLOAT_EQ(person.scale, scale);
        // One full interval; with less, the next Detect would keep the old result and the scale
        // would not change.
        clock.nanoseconds += 100'000'000;
    }
    // An empty list behaves as [1.0].
    config["scale_factors"] = nlohmann::json::array();
    PoseZavaVidModelInference single(folder(config), Params{});
    PoseClockAccess::use(single, clock.source());
    Object other;
    // The second run shows that stepping on from the only factor comes back to it.
    for (int i = 0; i < 2; ++i) {
        single.Detect(imageWith({}), other);
        EXPECT_FLOAT_EQ(other.scale, 32.0f);
        clock.nanoseconds += 100'000'000;
    }
}

TEST(PoseInference, RunsAtMostOncePerInterval) {
    ManualClock clock;
    PoseZavaVidModelInference inference(folder(dotConfig()), Params{});
    PoseClockAccess::use(inference, clock.source());
    Object person;
    inference.Detect(imageWith({{{8, 20}, 0}}), person);  // the first always runs
    const float first = person.landmarks.at(0).x;
    // One nanosecond short of the 100 ms interval: the blob has moved, but the person keeps the
    // landmarks of the first run.
    clock.nanoseconds += 99'999'999;
    inference.Detect(imageWith({{{24, 20}, 0}}), person);
    EXPECT_EQ(person.landmarks.at(0).x, first);
    // Exactly 100 ms have now passed since the first run, and that is already enough for a new
    // one.
    clock.nanoseconds += 1;
    inference.Detect(imageWith({{{24, 20}, 0}}), person);
    EXPECT_NE(person.landmarks.at(0).x, first);
}

TEST(PoseInference, PreferredInputSizeAndJointNames) {
    nlohmann::json config = dotConfig();
    config["resize_dim"] = {256, 192};
    config["tracker_input_resize_factor"] = 2.0;
    config["tracker_max_input_width"] = 480.0;
    const PoseZavaVidModelInference tracking(folder(config), Params{});
    // The width is held at the configured maximum and the height follows the frame's shape: 480 ×
    // 720 / 1280 = 270.
    EXPECT_EQ(tracking.getPreferredInputSize({1280, 720}), cv::Size(480, 270));
    config["enable_tracker"] = false;
    const PoseZavaVidModelInference still(folder(config), Params{});
    // Without the tracker the answer is the "resize_dim" pair, and the frame's 16:9 shape is not
    // kept.
    EXPECT_EQ(still.getPreferredInputSize({1280, 720}), cv::Size(256, 192));
    EXPECT_EQ(still.get_joint_index("nose"), 2);
    EXPECT_EQ(still.get_joint_index("knee"), -1);
    EXPECT_EQ(still.joint_name(1), "elbow");
}

// One configuration that must be refused. Each case starts from dotConfig() and differs by its
// patch, its device class or the halved heat maps.
struct Refused {
    std::string name;
    nlohmann::json patch;  // merged into the configuration; null removes a key
    int deviceClass;
    std::string text;  // start of the error
    bool halve = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refused; failures then show the case name instead of raw bytes.
void PrintTo(const Refused& c, std::ostream* out) { *out << c.name; }

class PoseInferenceRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(PoseInferenceRefused, ConstructionFailsWithItsText) {
    nlohmann::json config = dotConfig();
    // A merge patch replaces arrays whole, so {"wrist"} leaves one name for three joints, and an
    // empty object changes nothing.
    config.merge_patch(GetParam().patch);
    try {
        PoseZavaVidModelInference inference(folder(config, GetParam().halve), Params{GetParam().deviceClass, ""});
        FAIL() << "constructed";
    } catch (const std::runtime_error& error) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test; the details after the prefix are free to vary.
        EXPECT_EQ(std::string(error.what()).rfind(GetParam().text, 0), 0u) << error.what();
    } catch (const std::exception& error) {
        // The JSON library's exceptions do not derive from std::runtime_error, so one that escapes
        // the constructor ends up here and fails the case.
        FAIL() << "not a runtime_error: " << error.what();
    }
}

// With three joints the valid indices are 0 to 2, so 3 and 5 are out of range. Device class 4 is
// refused itself, while class 2 fails for want of an interval in the configuration. The case names
// become part of the test names and must be unique, with letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, PoseInferenceRefused,
    ::testing::Values(
        Refused{"DeviceClass", nlohmann::json::object(), 4, "[VaroRA::Skeleton] unsupported device class"},
        Refused{"ZeroResizeFactor",
                {{"tracker_input_resize_factor", 0}},
                3,
                "[VaroRA::Skeleton] bad tracker custom configuration."},
        Refused{"MissingKey", {{"min_score", nullptr}}, 3, "[VaroRA::Skeleton] model config missing key"},
        Refused{"MissingDeviceInterval", nlohmann::json::object(), 2, "[VaroRA::Skeleton] model config missing key"},
        Refused{"TooFewJointNames", {{"joint_names", {"wrist"}}}, 3, "[VaroRA::Skeleton] model config \"joint_names\""},
        Refused{"CentreJointPastTheJoints",
                {{"center_joint_ids", {0, 3}}},
                3,
                "[VaroRA::Skeleton] model config \"center_joint_ids\""},
        Refused{"BonePastTheJoints",
                {{"scale_triples", {{0, 5, 1.0}}}},
                3,
                "[VaroRA::Skeleton] model config \"scale_triples\""},
        Refused{"HeatMapsSmallerThanInput", nlohmann::json::object(), 3, "[VaroRA::Skeleton] model config heat maps",
                true}),
    [](const auto& info) { return info.param.name; });

// A list key holding another JSON type raises the JSON library's own type error.
TEST(PoseInference, AListKeyOfAnotherTypeIsTheJsonLibrarysTypeError) {
    // Each value would pass if it were merely iterated: the object holds a well-formed triple, the
    // empty object looks like an empty list, which is accepted, and a bare number iterates as one
    // element. The type has to be checked explicitly.
    const nlohmann::json wrong[] = {
        {{"scale_triples", {{"bone", {0, 1, 2.0}}}}},
        {{"scale_factors", nlohmann::json::object()}},
        {{"scale_factors", 2.0}},
    };
    for (const nlohmann::json& patch : wrong) {
        nlohmann::json config = dotConfig();
        config.update(patch);
        EXPECT_THROW(PoseZavaVidModelInference(folder(config), Params{}), nlohmann::json::type_error) << patch;
    }
}

TEST(PoseInference, MissingOrCorruptConfiguration) {
    auto none = std::make_shared<OE::Testing::MemoryFileFactory>();
    try {
        PoseZavaVidModelInference inference(none, Params{});
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "[VaroRA::Skeleton] model config not found: dot_config.json");
    }
    auto corrupt = std::make_shared<OE::Testing::MemoryFileFactory>();
    // The text breaks off before the value, so parsing fails. That error must arrive as a
    // std::runtime_error with the prefix below, followed by a detail that is not compared.
    corrupt->Add("dot_config.json", "{\"num_joints\": ");
    try {
        PoseZavaVidModelInference inference(corrupt, Params{});
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("[VaroRA::Skeleton] model config corrupted: ", 0), 0u);
    }
}

}  // namespace
}  // namespace OE::Skeleton
