/*
 * Checks the lifters, which turn a short history of 2D landmarks into 3D ones through a network.
 * The models are linear maps whose weights each pick one input cell, so an output directly shows
 * which landmark, coordinate and frame reached it. Lift normalises the landmarks of the track,
 * puts them into the track's history, fills the input window from that history and stores the
 * outputs as 3D landmarks. The remaining tests cover loading and replacing the network, the shape
 * requested from a converter, and the configurations that set-up refuses.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Lifter/LifterFactory.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Lifter/NeuralLifters.h"
#include "src/OE/ObjectTracker2D/testing/NeuralTestModels.h"
#include "src/ZavaVid/Backend.h"
#include "testing/base/TempFolder.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

constexpr int WINDOW = 4;
// Labels run from l0 to l16. Every landmark takes two channels, x at 2 * i and y at 2 * i + 1,
// which makes 34 channels.
constexpr int LANDMARKS = 17;

std::vector<std::string> names(const std::string& prefix, int count) {
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) {
        std::string name = prefix;
        name.append(std::to_string(i));
        result.push_back(std::move(name));
    }
    return result;
}

// A complete configuration that the tests change by one key at a time. The two 3D labels need 2 x
// 3 = 6 network outputs, as many as the model from lifterFiles gives.
json lifterSection() {
    return {{"landmark_labels_2d", names("l", LANDMARKS)},
            {"landmark_labels_3d", {"p", "q"}},
            {"max_frames", WINDOW},
            {"model_name", "lifter.dnn"},
            {"net_input_name", "data"},
            {"net_output_names", {"out"}},
            {"coreml_mode", "Disabled"},
            {"reference_vector_start_landmark_name", "l0"},
            {"reference_vector_end_landmark_name", "l1"},
            {"2d_normalization_factor", 1}};
}

// The section is the root of the reader here, with no enclosing "lifter" key. The concrete type is
// returned so that a test can still add a converter before Setup.
std::shared_ptr<NeuralLifterSetupParameters> params(const json& section) {
    auto p = std::make_shared<NeuralLifterSetupParameters>();
    p->configReader = std::make_shared<JsonFileReader>(section);
    return p;
}

// p = (newest x of l2, newest y of l2, oldest x of l0); q.z = newest y of l16.
std::shared_ptr<OE::Testing::MemoryFileFactory> lifterFiles() {
    const int channels = 2 * LANDMARKS;
    // The flattened input is channel-major: all rows of one channel, then the next channel. The
    // newest x of l2 is channel 4, row 3, so index 4 x 4 + 3 = 19 of 136. Row 0 holds the oldest
    // frame.
    const auto at = [](int channel, int row) { return static_cast<size_t>(channel * WINDOW + row); };
    // One weight vector per output, in the order p.x, p.y, p.z, q.x, q.y, q.z. Outputs 3 and 4
    // keep zero weights.
    std::vector<std::vector<float>> weights(6, std::vector<float>(static_cast<size_t>(channels * WINDOW), 0.0f));
    weights[0][at(4, WINDOW - 1)] = 1;
    weights[1][at(5, WINDOW - 1)] = 1;
    weights[2][at(0, 0)] = 1;
    weights[5][at(2 * 16 + 1, WINDOW - 1)] = 1;
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("lifter.dnn", Fixtures::lifterModel(channels, WINDOW, weights, {0, 0, 0, 0, 0, 0}));
    return files;
}

// The landmarks share one x, which the tests use to tell frames apart, while y rises by 0.01 per
// index and tells the landmarks apart: l0 is at 0.25 and l16 at 0.41.
TrackObject trackAt(float x) {
    TrackObject track;
    track.object = std::make_shared<Object>();
    const std::vector<std::string> labels = names("l", LANDMARKS);
    for (int i = 0; i < LANDMARKS; ++i)
        track.object->landmarks[labels[static_cast<size_t>(i)]] = {x, 0.25f + 0.01f * i, 0.0f, true};
    return track;
}

TEST(Lifters, WindowFillsFromTheNewestFrameBackwards) {
    auto lifter = LifterFactory::Instance().registry().create("skeleton");
    ASSERT_TRUE(lifter);
    ASSERT_TRUE(lifter->Setup(lifterFiles(), std::shared_ptr<ILifterSetupParameters>(params(lifterSection()))));
    auto& skeleton = dynamic_cast<SkeletonLifter&>(*lifter);
    // A view of the lifter's own buffer, so the reads below see what the latest Lift wrote.
    const cv::Mat& buffer = skeleton.InputBuffer();
    ASSERT_EQ(buffer.dims, 4);
    EXPECT_EQ(buffer.size[1], 2 * LANDMARKS);
    EXPECT_EQ(buffer.size[2], WINDOW);

    // 640x480 without normalize_by_y: x in [-1, 1], y in [-0.75, 0.75].
    const IFilter::StateParams frame{1, 480, 640};
    // Both axes are divided by half the width, so x spans [-1, 1] and y only 480 / 640 of that.
    const auto nx = [](float x) { return 2 * x - 1; };
    TrackObject track = trackAt(0.1f);
    lifter->Lift(track, frame);
    const auto value = [&](int channel, int row) {
        const int index[] = {0, channel, row, 0};
        return buffer.at<float>(index);
    };
    // With a single frame in the history its values are repeated over the whole window, so the
    // first Lift already gives a result.
    for (int row = 0; row < WINDOW; ++row)
        EXPECT_FLOAT_EQ(value(0, row), nx(0.1f)) << row;
    EXPECT_NEAR(value(2 * 16 + 1, 0), (2 * (0.25f + 0.16f) * 480) / 640 - 0.75f, 1e-6);  // y of landmark 16
    // Stamps 2 to 5 carry x = 0.2 to 0.5. Together with the first frame that makes five, one more
    // than the window, so x = 0.1 falls out and 0.2 becomes the oldest row.
    for (int i = 1; i <= 4; ++i) {
        // Only the landmarks are replaced. A new track would lose the history, which is kept in
        // the track and not in the lifter.
        track.object->landmarks = trackAt(0.1f + 0.1f * i).object->landmarks;
        lifter->Lift(track, {static_cast<std::uint64_t>(1 + i), 480, 640});
    }
    EXPECT_EQ(track.landmarksHistory.size(), 4u);
    // The history is ordered from the newest entry at the front to the oldest, the reverse of the
    // rows in the buffer.
    EXPECT_EQ(track.landmarksHistory.front().first, 5u);
    EXPECT_NEAR(value(0, 0), nx(0.2f), 1e-6);  // three frames before the newest
    EXPECT_NEAR(value(0, WINDOW - 1), nx(0.5f), 1e-6);
    const cv::Point3f p = track.object->landmarks3D.at("p");
    EXPECT_NEAR(p.x, nx(0.5f), 2e-3);
    EXPECT_NEAR(p.z, nx(0.2f), 2e-3);
    EXPECT_NEAR(track.object->landmarks3D.at("q").z, value(2 * 16 + 1, WINDOW - 1), 2e-3);

    // A missing input landmark throws and leaves the history alone.
    track.object->landmarks.erase("l3");
    EXPECT_THROW(lifter->Lift(track, {9, 480, 640}), std::out_of_range);
    EXPECT_EQ(track.landmarksHistory.front().first, 5u);
}

TEST(Lifters, NetworkIsLoadedByNameFromTheGivenFiles) {
    SkeletonLifter lifter;
    ASSERT_TRUE(lifter.Setup(lifterFiles(), std::shared_ptr<ILifterSetupParameters>(params(lifterSection()))));
    // A second model whose p.x is the newest x of l0 instead of l2.
    const int channels = 2 * LANDMARKS;
    std::vector<std::vector<float>> weights(6, std::vector<float>(static_cast<size_t>(channels * WINDOW), 0.0f));
    // Channel 0, row 3. The weights of the other outputs stay zero.
    weights[0][static_cast<size_t>(WINDOW - 1)] = 1;
    auto other = std::make_shared<OE::Testing::MemoryFileFactory>();
    other->Add("other.dnn", Fixtures::lifterModel(channels, WINDOW, weights, {0, 0, 0, 0, 0, 0}));
    // Set-up failures are exceptions: a missing model file, a model that does not load.
    EXPECT_THROW(lifter.SetupNetwork(other, nullptr, IConfig::Disabled, "missing.dnn", "data", {"out"}),
                 std::runtime_error);
    other->Add("broken.dnn", "not a model");
    EXPECT_ANY_THROW(lifter.SetupNetwork(other, nullptr, IConfig::Disabled, "broken.dnn", "data", {"out"}));
    // Succeeds after two failed attempts on the same lifter, and replaces the network that Setup
    // had loaded.
    ASSERT_TRUE(lifter.SetupNetwork(other, nullptr, IConfig::Disabled, "other.dnn", "data", {"out"}));
    TrackObject track = trackAt(0.75f);
    // Sets l0 apart from the rest, so the result tells which model ran: l0 gives 2 x 0.25 - 1 =
    // -0.5 and l2 gives 2 x 0.75 - 1 = 0.5.
    track.object->landmarks.at("l0").x = 0.25f;
    lifter.Lift(track, {1, 480, 640});
    EXPECT_NEAR(track.object->landmarks3D.at("p").x, 2 * 0.25f - 1, 2e-3);
    // The short form loads the configured model again.
    ASSERT_TRUE(lifter.SetupNetwork(lifterFiles(), nullptr));
    lifter.Lift(track, {2, 480, 640});
    EXPECT_NEAR(track.object->landmarks3D.at("p").x, 2 * 0.75f - 1, 2e-3);
}

// With a conversion back end the converter is asked for the lifter's own
// input (one column of "max_frames" rows, a channel per landmark coordinate);
// a failed conversion ends on the CPU engine.
TEST(Lifters, TheConversionRequestDescribesTheLiftersInput) {
    // Stands in for the model loader. It notes the requested input shape and returns an empty
    // result, which counts as a failed conversion.
    struct Recorder : Utility::IModelLoader {
        explicit Recorder(std::shared_ptr<ZavaVid::TensorShape> seen) : seen(std::move(seen)) {}
        ZavaVid::ModelManager::LoadResult Load(std::shared_ptr<ZavaVid::ModelManager::LoadingParams> p) override {
            *seen = p->modelParams.m_modelInputs.at(0).shape;
            return {};
        }
        std::shared_ptr<ZavaVid::TensorShape> seen;
    };
    // The table of supported back ends is a process-wide singleton. The destructor switches MACE
    // off again even when an assertion leaves the test early, so the setting does not reach later
    // tests.
    struct MaceSupported {
        MaceSupported() { ZavaVid::Backend::GetInstance().UpdateSupport(ZavaVid::Backend::MACE, true); }
        ~MaceSupported() { ZavaVid::Backend::GetInstance().UpdateSupport(ZavaVid::Backend::MACE, false); }
    } mace;
    // Shared with the recorders, because the converter owns them and the shape is read after Setup
    // has finished.
    auto seen = std::make_shared<ZavaVid::TensorShape>();
    QuorTesting::TempFolder cache;
    json section = lifterSection();
    section["backend_priority_list"] = {"mace"};
    auto p = params(section);
    p->modelConverter = std::make_shared<Utility::ZavaVidModelConverter>(
        cache.path(), false, [seen](const std::string&) { return std::make_unique<Recorder>(seen); });
    SkeletonLifter lifter;
    // Setup still succeeds although the conversion failed.
    ASSERT_TRUE(lifter.Setup(lifterFiles(), std::shared_ptr<ILifterSetupParameters>(p)));
    // The rows come before the channels in this shape, {1, 4, 34, 1}, whereas the lifter's input
    // buffer has its channels first.
    EXPECT_EQ(*seen, (ZavaVid::TensorShape{1, WINDOW, 2 * LANDMARKS, 1}));
}

TEST(Lifters, HandKeepsTheObjectsXYAndTakesDepth) {
    auto lifter = LifterFactory::Instance().registry().create("hand");
    json section = lifterSection();
    // The hand lifter reads one value per label, so two of the model's six outputs are used:
    // output 0 (x of l2) becomes the depth of l5 and output 1 (y of l2) the depth of p.
    section["landmark_labels_3d"] = {"l5", "p"};
    ASSERT_TRUE(lifter->Setup(lifterFiles(), std::shared_ptr<ILifterSetupParameters>(params(section))));
    TrackObject track = trackAt(0.3f);
    lifter->Lift(track, {1, 100, 100});
    // One output per landmark, its depth. On 100x100, l0 = (30, 25) and
    // l1 = (30, 26) are one pixel apart, so l2 is (0, 2) relative to l0.
    const cv::Point3f l5 = track.object->landmarks3D.at("l5");
    EXPECT_FLOAT_EQ(l5.x, 0.3f);  // the object's own 2D landmark, not the normalised one
    // The y of l5 as trackAt made it: 0.25 + 5 x 0.01 = 0.3.
    EXPECT_FLOAT_EQ(l5.y, 0.3f);
    EXPECT_NEAR(l5.z, 0.0f, 1e-3);
    const cv::Point3f p = track.object->landmarks3D.at("p");
    EXPECT_TRUE(track.object->landmarks.count("p"));  // no 2D landmark: a default one is added
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_NEAR(p.z, 2.0f, 2e-2);
}

TEST(Lifters, NormalisationsAndConfigurationRules) {
    struct Case {
        bool byY;
        cv::Point2f in, out;
    };
    // For the corner (1, 1) of a 640 x 480 frame, dividing by half the width gives (1, 480 / 640)
    // and dividing by half the height gives (640 / 480, 1). The frame centre maps to 0 in both
    // directions.
    for (const Case& c :
         {Case{false, {0.5f, 0.5f}, {0, 0}}, Case{false, {1, 1}, {1, 0.75f}}, Case{true, {1, 1}, {1.3333333f, 1}}}) {
        json section = lifterSection();
        section["normalize_by_y"] = c.byY;
        SkeletonLifter lifter;
        // Without files the set-up covers the configuration alone, which is enough for
        // NormalizeLandmarks.
        ASSERT_TRUE(lifter.Setup(nullptr, params(section)));
        const LandmarkMap out = lifter.NormalizeLandmarks({{"a", {c.in.x, c.in.y, 0.5f, false}}}, 640, 480);
        EXPECT_NEAR(out.at("a").x, c.out.x, 1e-5) << c.byY;
        EXPECT_NEAR(out.at("a").y, c.out.y, 1e-5) << c.byY;
        EXPECT_FLOAT_EQ(out.at("a").spread, 0.5f);
    }
    HandLifter hand;
    ASSERT_TRUE(hand.Setup(nullptr, params(lifterSection())));
    // l0 is the origin and the distance from l0 to l1 the unit. On 100 x 100 they lie 25 pixels
    // apart, so l1 becomes (0, 1). Without l1 there is no unit, and the call throws.
    const LandmarkMap out = hand.NormalizeLandmarks({{"l0", {0.5f, 0.5f}}, {"l1", {0.5f, 0.75f}}}, 100, 100);
    EXPECT_FLOAT_EQ(out.at("l1").x, 0.0f);
    EXPECT_FLOAT_EQ(out.at("l1").y, 1.0f);
    EXPECT_FLOAT_EQ(out.at("l0").y, 0.0f);
    EXPECT_THROW(hand.NormalizeLandmarks({{"l0", {0.5f, 0.5f}}}, 100, 100), std::out_of_range);

    using Backends = std::vector<ZavaVid::Backend::Type>;
    NeuralBasedLifterConfig config;
    json section = lifterSection();
    section["coreml_mode"] = "Auto";
    EXPECT_TRUE(config.Load(std::make_shared<JsonFileReader>(section), {}));
    EXPECT_EQ(config.backendPriorityList, Backends{ZavaVid::Backend::CoreML});
    // Leaving out one key at a time shows that each of them is required on its own.
    for (const char* key : {"max_frames", "landmark_labels_2d", "landmark_labels_3d", "model_name", "net_input_name",
                            "net_output_names"}) {
        json missing = lifterSection();
        missing.erase(key);
        NeuralBasedLifterConfig rejected;
        EXPECT_FALSE(rejected.Load(std::make_shared<JsonFileReader>(missing), {})) << key;
    }
    json noFactor = lifterSection();
    noFactor["2d_normalization_factor"] = 0;
    EXPECT_FALSE(HandLifter().Setup(nullptr, params(noFactor)));
    // A model whose output is shorter than the 3D landmarks is refused at set-up.
    json three = lifterSection();
    // Three labels need nine values and the model gives six. The check at set-up keeps Lift from
    // reading past the output.
    three["landmark_labels_3d"] = {"p", "q", "r"};
    EXPECT_FALSE(SkeletonLifter().Setup(lifterFiles(), std::shared_ptr<ILifterSetupParameters>(params(three))));
    // Registered names are case sensitive, and an unknown one gives a null pointer instead of an
    // exception.
    EXPECT_FALSE(LifterFactory::Instance().registry().create("Skeleton"));
}

TEST(Lifters, WindowAndLabelCountsBelowTwoToTheThirtyOne) {
    struct Case {
        std::uint64_t frames, labels;
        int channels;
        bool fits;
    };
    // The limit is 2147483647 and applies to the frames and to labels x channels separately. For
    // example 715827882 x 3 = 2147483646 fits, and one label more gives 2147483649. The product of
    // both sides is not limited, since 4 frames with 2147483646 channels are accepted.
    const Case cases[] = {
        {2147483647u, 1, 3, true},
        {2147483648u, 1, 2, false},
        {4, 2147483648u, 2, false},
        {4, 1073741823u, 2, true},
        // Two or three channels a label would pass the buffer's 32-bit dimension.
        {4, 1073741824u, 2, false},
        {4, 715827882u, 3, true},
        {4, 715827883u, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LifterInputFits(c.frames, c.labels, c.channels), c.fits) << c.frames << " " << c.labels;
    json section = lifterSection();
    section["max_frames"] = 2147483648u;
    // No files are given, so it is the configuration check that refuses this value.
    EXPECT_FALSE(SkeletonLifter().Setup(nullptr, params(section)));
}

}  // namespace
}  // namespace OE::ObjectTracker2D
