#include "src/OE/ObjectDetector/HandDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <opencv2/core.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/ObjectDetector/testing/HandTestModel.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/OE/ObjectDetector/HandAnchorDecoding.h"

namespace OE::ObjectDetector {
namespace {

using Testing::handTestConfig;
using Info = ObjectDetector::ObjectInfo;

constexpr int FRAME = 64;
constexpr int CELL = FRAME / Testing::HAND_MODEL_GRID;

// A black RGBA frame with one grid cell painted.
cv::Mat paintedFrame(int row, int column, cv::Scalar colour = {255, 255, 0, 255}) {
    cv::Mat frame(FRAME, FRAME, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    frame(cv::Rect(column * CELL, row * CELL, CELL, CELL)).setTo(colour);
    return frame;
}

std::unique_ptr<HandDetector> registeredDetector(const nlohmann::json& config = handTestConfig()) {
    auto detector = std::make_unique<HandDetector>(nullptr);
    detector->SetupConfig(std::make_shared<JsonFileReader>(config));
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hands.dnn", Testing::handTestModel());
    EXPECT_TRUE(detector->RegisterModel(files, true));
    return detector;
}

TEST(HandDetector, DecodesThePaintedCell) {
    auto detector = registeredDetector();
    const Camera camera;
    ASSERT_TRUE(detector->Detect(camera, paintedFrame(1, 2)));
    const std::vector<Info> hands = detector->GetDetections();
    ASSERT_EQ(hands.size(), 1u);
    const Info& hand = hands[0];
    // Anchor centre (0.625, 0.375), loc (0.5, -0.5, 1, 0).
    EXPECT_NEAR(hand.box.x, 0.4848247f, 1e-5f);
    EXPECT_NEAR(hand.box.y, 0.2375f, 1e-5f);
    EXPECT_NEAR(hand.box.width, 0.3053507f, 1e-5f);
    EXPECT_NEAR(hand.box.height, 0.25f, 1e-5f);
    EXPECT_NEAR(hand.score, 1.0f / (1.0f + std::exp(8.0f - 255.0f / 16.0f)), 1e-4f);
    EXPECT_EQ(hand.label, "hand");
    EXPECT_EQ(hand.classId, 0);
    ASSERT_EQ(hand.keypoints.size(), 2u);
    EXPECT_NEAR(hand.keypoints[0].x, 0.5409365f, 1e-4f);
    EXPECT_NEAR(hand.keypoints[0].y, 0.75f, 1e-4f);
    EXPECT_NEAR(hand.keypoints[1].x, 0.3771904f, 1e-4f);
    EXPECT_NEAR(hand.keypoints[1].y, 0.6f, 1e-4f);
    ASSERT_EQ(hand.directions.size(), 2u);
    EXPECT_NEAR(hand.directions[0].z, 1.0f, 1e-5f);
    EXPECT_NEAR(hand.directions[1].x, 0.6f, 1e-5f);
    EXPECT_NEAR(hand.directions[1].y, 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(hand.handSize, (hand.box.width + hand.box.height) * 0.5f);
    // Green 255 → open; blue 0 → not closed; point 0.25 < 0.5.
    EXPECT_TRUE(hand.isOpen);
    EXPECT_FALSE(hand.isClose);
    EXPECT_FALSE(hand.isPoint);

    EXPECT_FALSE(detector->Detect(camera, cv::Mat(FRAME, FRAME, CV_8UC4, cv::Scalar(0, 255, 255, 255))));
    EXPECT_TRUE(detector->GetDetections().empty());
}

// Each centre is the previous one plus the step, in single precision: for seven cells
// the fourth centre is 0.5, where c0 + 3 × step would give 0.50000006.
TEST(HandDetector, CellCentresAreSummedStepByStep) {
    for (const int grid : {1, 4, 7, 13, 1024}) {
        SCOPED_TRACE(grid);
        const std::vector<float> centres = cellCentres(grid);
        ASSERT_EQ(centres.size(), static_cast<std::size_t>(grid));
        const float step = 1.0f / static_cast<float>(grid);
        EXPECT_EQ(centres[0], 1.0f / (2.0f * static_cast<float>(grid)));
        for (std::size_t j = 1; j < centres.size(); ++j)
            ASSERT_EQ(centres[j], centres[j - 1] + step) << j;
    }
    EXPECT_EQ(cellCentres(7)[3], 0.5f);
    EXPECT_TRUE(cellCentres(0).empty());
}

TEST(HandDetector, CellCentresOfAFourGrid) {
    auto detector = registeredDetector();
    const Camera camera;
    const float centres[] = {0.125f, 0.375f, 0.625f, 0.875f};
    for (int cell = 0; cell < 4; ++cell) {
        ASSERT_TRUE(detector->Detect(camera, paintedFrame(cell, cell)));
        const std::vector<Info> hands = detector->GetDetections();
        ASSERT_EQ(hands.size(), 1u);
        // loc dx 0.5 moves the centre by 0.5 × 0.1 × 0.25; dy −0.5 the other way.
        // The last column's box is clipped at the right edge, so check its y.
        EXPECT_NEAR(hands[0].box.y + hands[0].box.height * 0.5f, centres[cell] - 0.0125f, 1e-5f) << cell;
        if (cell < 3) {
            EXPECT_NEAR(hands[0].box.x + hands[0].box.width * 0.5f, centres[cell] + 0.0125f, 1e-5f) << cell;
        }
    }
}

// Red stripes on the frame's columns 3 and 4 of every 8: the bilinear resize to the 8-pixel input
// samples just those columns (a red frame, a hand in every cell); shrunk by area, as "input_resize"
// "area" asks, each input pixel is a quarter red and no cell is a hand.
cv::Mat stripedFrame() {
    cv::Mat frame(FRAME, FRAME, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    for (int x = 3; x < FRAME; x += 8)
        frame(cv::Rect(x, 0, 2, FRAME)).setTo(cv::Scalar(255, 0, 0, 255));
    return frame;
}

TEST(HandDetector, TheFrameIsResizedBilinearlyUnlessShrinkingByAreaIsAsked) {
    const struct {
        const char* name;
        nlohmann::json patch;
        bool found;
    } cases[] = {
        {"default", nlohmann::json::object(), true},
        {"bilinear", {{"input_resize", "bilinear"}}, true},
        {"area", {{"input_resize", "area"}}, false},
    };
    for (const auto& c : cases) {
        nlohmann::json config = handTestConfig();
        config.merge_patch(c.patch);
        EXPECT_EQ(registeredDetector(config)->Detect(Camera(), stripedFrame()), c.found) << c.name;
    }
}

// A 2:1 frame the first look finds no hand on is looked at again shrunk into a black square
// 1.25 times its width: the hand found there is placed back in the frame's own coordinates.
// The red dots lie where the zoomed look's resize samples and the first look's does not.
TEST(HandDetector, TheZoomedOutLooksBoxIsPlacedBackOnAWideFrame) {
    nlohmann::json config = handTestConfig();
    config["zoom_out"] = 1.25;
    auto detector = registeredDetector(config);
    cv::Mat frame(64, 128, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    for (int x : {33, 53})
        for (int y : {1, 21})
            frame(cv::Rect(x, y, 2, 2)).setTo(cv::Scalar(255, 255, 0, 255));
    auto firstLookOnly = registeredDetector();
    EXPECT_FALSE(firstLookOnly->Detect(Camera(), frame)) << "the first look alone finds the hand";
    ASSERT_TRUE(detector->Detect(Camera(), frame));
    const std::vector<Info> hands = detector->GetDetections();
    ASSERT_EQ(hands.size(), 1u);
    // On the 160-pixel square (the frame at 16, 48) the box is that of cell (1, 1):
    // x 0.2348246, y 0.2375, 0.3053507 x 0.25 of the square's side.
    EXPECT_NEAR(hands[0].box.x, (0.2348246f - 0.1f) / 0.8f, 1e-5f);
    EXPECT_NEAR(hands[0].box.y, (0.2375f - 0.3f) / 0.4f, 1e-5f);
    EXPECT_NEAR(hands[0].box.width, 0.3053507f / 0.8f, 1e-5f);
    EXPECT_NEAR(hands[0].box.height, 0.25f / 0.4f, 1e-5f);
}

TEST(HandDetector, IdsAreDrawnFromTheCLibrarysGenerator) {
    auto detector = registeredDetector();
    const Camera camera;
    std::srand(42);
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(detector->Detect(camera, paintedFrame(1, 1)));
        ids.push_back(detector->GetDetections().at(0).id);
    }
    std::srand(42);
    std::vector<int> drawn;
    for (int i = 0; i < 3; ++i)
        drawn.push_back(std::rand());
    EXPECT_EQ(ids, drawn);
}

TEST(HandDetector, FitToTheUnpaddedFrame) {
    struct Case {
        float widthRatio, heightRatio;
        cv::Rect_<float> box;
        bool kept;
        cv::Rect_<float> fitted;
    };
    // 360 columns × 640 rows: width ratio 0.5625.
    const Case cases[] = {
        {0.5625f, 1.0f, {0.5f, 0.1f, 0.2f, 0.3f}, true, {0.8888889f, 0.1f, 0.11111111f, 0.3f}},
        {0.5625f, 1.0f, {0.5625f, 0.1f, 0.2f, 0.3f}, false, {}},
        {0.5625f, 1.0f, {0.6f, 0.1f, 0.2f, 0.3f}, false, {}},
        {1.0f, 1.0f, {0.9f, 0.8f, 0.2f, 0.3f}, true, {0.9f, 0.8f, 0.1f, 0.2f}},
        {1.0f, 1.0f, {-0.1f, 0.2f, 0.3f, 0.3f}, true, {-0.1f, 0.2f, 0.3f, 0.3f}},
    };
    for (const Case& c : cases) {
        std::vector<Info> list(1);
        list[0].box = c.box;
        fitBoxesToImage(list, c.widthRatio, c.heightRatio);
        ASSERT_EQ(list.size(), c.kept ? 1u : 0u) << c.box;
        if (c.kept) {
            EXPECT_NEAR(list[0].box.x, c.fitted.x, 1e-6f);
            EXPECT_NEAR(list[0].box.y, c.fitted.y, 1e-6f);
            EXPECT_NEAR(list[0].box.width, c.fitted.width, 1e-6f);
            EXPECT_NEAR(list[0].box.height, c.fitted.height, 1e-6f);
        }
    }
}

TEST(HandDetector, TallFrameIsPaddedOnTheRight) {
    auto detector = registeredDetector();
    // 32 columns × 64 rows: the square's right half is replicated edge. A
    // red cell in the left half comes back at twice its normalised x.
    cv::Mat frame(FRAME, FRAME / 2, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    frame(cv::Rect(0, CELL, CELL, CELL)).setTo(cv::Scalar(255, 0, 0, 255));
    ASSERT_TRUE(detector->Detect(Camera(), frame));
    const std::vector<Info> hands = detector->GetDetections();
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_NEAR(hands[0].box.x, (0.125f + 0.0125f - 0.1526753f) / 0.5f, 1e-5f);
    EXPECT_NEAR(hands[0].box.width, 0.3053507f / 0.5f, 1e-5f);
}

TEST(HandDetector, OnlyUnsupportedObjectsAreReported) {
    OE::Testing::VisionLogCapture log;
    nlohmann::json config = handTestConfig();
    config["objects"] = {"Hand", "Cat"};
    config.erase("nms");
    auto detector = registeredDetector(config);
    const std::vector<std::string> texts = log.texts();
    const auto count = [&](const std::string& part) {
        return std::count_if(texts.begin(), texts.end(),
                             [&](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("HandDetector: object of type cat not supported by this detector \n"), 1);
    EXPECT_EQ(count("type hand"), 0);
    EXPECT_EQ(count("HandDetector"), 1) << "a missing \"nms\" is no message";
    // Without "nms" the count is 0: nothing is reported, whatever the network finds.
    EXPECT_FALSE(detector->Detect(Camera(), paintedFrame(1, 1)));
}

TEST(HandDetector, RegistersOnceAndDetectsOnlyWithANetwork) {
    HandDetector detector(nullptr);
    detector.SetupConfig(std::make_shared<JsonFileReader>(handTestConfig()));
    EXPECT_FALSE(detector.Detect(Camera(), paintedFrame(1, 1)));
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hands.dnn", Testing::handTestModel());
    EXPECT_TRUE(detector.RegisterModel(files, false));
    EXPECT_FALSE(detector.RegisterModel(files, false));
    EXPECT_EQ(detector.GetSupportedLabels(), std::vector<std::string>{"hand"});

    // The network exists before the model file is looked for: a folder without
    // it fails once, and a later registration changes nothing.
    HandDetector missing(nullptr);
    missing.SetupConfig(std::make_shared<JsonFileReader>(handTestConfig()));
    EXPECT_THROW(missing.RegisterModel(std::make_shared<OE::Testing::MemoryFileFactory>(), false), std::runtime_error);
    EXPECT_FALSE(missing.RegisterModel(files, false));
    EXPECT_FALSE(missing.Detect(Camera(), paintedFrame(1, 1)));
}

// What the front end throws on loading `model`, as the detector and the tracker load it.
std::string frontEndLoadError(const std::string& model, const std::vector<std::string>& outputs) {
    std::istringstream stream(model);
    try {
        ZavaVid::ZavaVid(ZavaVid::Options{}).LoadModel(stream, ZavaVid::Backend::DarIDO, "data", outputs);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(HandDetector, AModelThatDoesNotLoadFailsWithTheFrontEndsError) {
    HandDetector detector(nullptr);
    detector.SetupConfig(std::make_shared<JsonFileReader>(handTestConfig()));
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hands.dnn", "not a network");
    const std::string expected = frontEndLoadError("not a network", {});
    ASSERT_FALSE(expected.empty());
    try {
        detector.RegisterModel(files, false);
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), expected);
    }
}

TEST(HandDetector, NoConversionWithoutCoreML) {
    // The converter throws for a back end it cannot convert for: registering
    // with "enable_coreml" true shows that no conversion was requested.
    ASSERT_FALSE(ZavaVid::DoesSupportCoreML());
    HandDetector detector(std::make_shared<Utility::ZavaVidModelConverter>("", false));
    nlohmann::json config = handTestConfig();
    config["enable_coreml"] = true;
    detector.SetupConfig(std::make_shared<JsonFileReader>(config));
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hands.dnn", Testing::handTestModel());
    EXPECT_TRUE(detector.RegisterModel(files, true));
    EXPECT_TRUE(detector.Detect(Camera(), paintedFrame(2, 2)));
}

// The test network's "dir" output (4 x 4 cells x 6 values) read as one
// table of 2 x 2 anchors x 24 values in input pixels.
nlohmann::json tablePatch(nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json patch{
        {"score_activation", "sigmoid"}, {"box_coding", "input_pixels"},
        {"table_layer", "dir"},          {"box_values", 24},
        {"anchor_stride", {4}},          {"anchors_per_cell", {1}},
        {"cls_layers", nullptr},         {"loc_layers", nullptr},
        {"dir_layers", nullptr},         {"size_layers", nullptr},
        {"joint_layers", nullptr},       {"pose_layers", nullptr},
    };
    patch.merge_patch(extra);
    return patch;
}

struct RefusedConfig {
    std::string name;
    nlohmann::json patch;  // merged into the test configuration
    std::string key;       // named in the error
};

void PrintTo(const RefusedConfig& c, std::ostream* out) { *out << c.name; }

class HandDetectorRefusedConfig : public ::testing::TestWithParam<RefusedConfig> {};

// Anchor scales of another JSON type raise the JSON library's own type error.
TEST(HandDetector, AnchorScalesOfAnotherTypeAreTheJsonLibrarysTypeError) {
    const nlohmann::json wrong[] = {nlohmann::json{{"a", {{0.25}, {0.5}}}}, nlohmann::json(3)};
    for (const nlohmann::json& scales : wrong) {
        nlohmann::json config = handTestConfig();
        config["anchor_scales"] = scales;
        HandDetector detector(nullptr);
        EXPECT_THROW(detector.SetupConfig(std::make_shared<JsonFileReader>(config)), nlohmann::json::type_error)
            << scales;
    }
}

TEST_P(HandDetectorRefusedConfig, SetupConfigNamesTheKey) {
    nlohmann::json config = handTestConfig();
    config.merge_patch(GetParam().patch);
    HandDetector detector(nullptr);
    try {
        detector.SetupConfig(std::make_shared<JsonFileReader>(config));
        FAIL() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().key), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandDetectorRefusedConfig,
    ::testing::Values(
        RefusedConfig{"NoShapes", {{"shapes", nlohmann::json::array()}}, "\"shapes\""},
        RefusedConfig{"ZeroGrid", {{"shapes", {0}}}, "\"shapes\""},
        RefusedConfig{"NoAnchorScales", {{"anchor_scales", nlohmann::json::array()}}, "\"anchor_scales\""},
        RefusedConfig{"AnchorScaleWithoutHeights", {{"anchor_scales", {{{0.25}}}}}, "\"anchor_scales\""},
        RefusedConfig{"FewerWidthsThanAnchors", {{"anchors_number", 2}}, "\"anchor_scales\""},
        RefusedConfig{"TwoPoseThresholds", {{"pose_thresholds", {0.5, 0.5}}}, "\"pose_thresholds\""},
        RefusedConfig{"UnequalLayerLists", {{"pose_layers", {"pose", "pose2"}}}, "\"pose_layers\""},
        RefusedConfig{"ZeroInputSize", {{"model_input_size", 0}}, "\"model_input_size\""},
        RefusedConfig{"EmptyInputName", {{"input_name", ""}}, "\"input_name\""},
        RefusedConfig{"ZeroInputScale", {{"input_scale", 0}}, "\"input_scale\""},
        RefusedConfig{"UnknownInputResize", {{"input_resize", "nearest"}}, "\"input_resize\""},
        RefusedConfig{"UnknownActivation", {{"score_activation", "tanh"}}, "\"score_activation\""},
        RefusedConfig{"UnknownBoxCoding", {{"box_coding", "corners"}}, "\"box_coding\""},
        RefusedConfig{"SigmoidWithAnchorSizes", {{"score_activation", "sigmoid"}}, "\"sigmoid\""},
        RefusedConfig{"TableWithoutOutput", tablePatch({{"table_layer", nullptr}}), "\"table_layer\""},
        RefusedConfig{"TableAndLayerLists",
                      tablePatch({{"cls_layers", {"cls"}},
                                  {"loc_layers", {"loc"}},
                                  {"dir_layers", {"dir"}},
                                  {"size_layers", {"size"}},
                                  {"joint_layers", {"joint"}},
                                  {"pose_layers", {"pose"}}}),
                      "\"table_layer\""},
        RefusedConfig{"StridesWithoutCounts", tablePatch({{"anchors_per_cell", {1, 2}}}), "\"anchors_per_cell\""},
        RefusedConfig{"ZeroStride", tablePatch({{"anchor_stride", {0}}}), "\"anchor_stride\""},
        RefusedConfig{"RowTooShortForKeyPoints", tablePatch({{"box_values", 10}}), "\"box_values\""},
        RefusedConfig{"OneKeyPoint", tablePatch({{"keypoints", {0}}}), "\"keypoints\""},
        RefusedConfig{"ZeroBoxScale", tablePatch({{"box_scale", 0}}), "\"box_scale\""}),
    [](const auto& info) { return info.param.name; });

// "box_shift", our own key, read from the configuration: every hand moves towards the
// fingers by that share of the palm. The table's rows are constant (the "dir" output
// does not depend on the picture): palm 0.5 of the input, wrist to middle finger (3, 4).
TEST(HandDetector, TheConfiguredBoxShiftMovesEveryHandTowardsTheFingers) {
    const auto centreOf = [](double shift) {
        nlohmann::json config = handTestConfig();
        config.merge_patch(tablePatch({{"detection_threshold", 0.4}, {"box_shift", shift}}));
        config["nms"]["score_threshold"] = 0.4;
        const auto detector = registeredDetector(config);
        EXPECT_TRUE(detector->Detect(Camera(), paintedFrame(1, 1)));
        cv::Point2f sum;
        const std::vector<Info> hands = detector->GetDetections();
        for (const Info& hand : hands)
            sum += cv::Point2f(hand.box.x + hand.box.width / 2, hand.box.y + hand.box.height / 2);
        EXPECT_FALSE(hands.empty());
        return hands.empty() ? sum : sum / static_cast<float>(hands.size());
    };
    const cv::Point2f moved = centreOf(0.5) - centreOf(0.0);
    // 0.5 x palm 0.5 along (0.6, 0.8), less where a box meets the frame's edge.
    EXPECT_GT(moved.x, 0.05f);
    EXPECT_GT(moved.y, 0.05f);
    EXPECT_LE(moved.x, 0.15f + 1e-4f);
    EXPECT_LE(moved.y, 0.2f + 1e-4f);
}

// A network whose outputs do not hold the configured grids and anchors is
// refused at load, naming the output and the shape expected of it; the
// detector keeps the refused network, so registration is not tried again, and
// detects nothing.
TEST(HandDetector, ANetworkOfAnotherLayoutIsRefusedAtLoad) {
    const struct {
        const char* name;
        nlohmann::json patch;
        std::vector<std::string> named;
    } cases[] = {
        {"two anchors a cell",
         {{"anchors_number", 2}, {"anchor_scales", {{{0.25, 0.5}, {0.25, 0.5}}}}},
         {"\"hands.dnn\" is refused", "output \"cls\" is 4 x 4 x 2",
          "expected 4 x 4 cells x 2 anchors x 2 values (\"cls_layers\")"}},
        {"another grid",
         {{"shapes", {8}}},
         {"output \"cls\" is 4 x 4 x 2", "expected 8 x 8 cells x 1 anchors x 2 values (\"cls_layers\")"}},
        {"an output it does not have", {{"pose_layers", {"gesture"}}}, {"\"hands.dnn\" is refused", "\"gesture\""}},
        {"a table of other rows",
         tablePatch({{"box_values", 12}}),
         {"output \"dir\" is 4 x 4 x 6", "expected 4 anchors x 12 values"}},
        {"a table it does not have", tablePatch({{"table_layer", "palms"}}), {"\"palms\"", "4 anchors x 24 values"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json config = handTestConfig();
        config.merge_patch(c.patch);
        HandDetector detector(nullptr);
        detector.SetupConfig(std::make_shared<JsonFileReader>(config));
        auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
        files->Add("hands.dnn", Testing::handTestModel());
        try {
            detector.RegisterModel(files, true);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            for (const std::string& part : c.named)
                EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
        }
        EXPECT_FALSE(detector.RegisterModel(files, true));
        EXPECT_FALSE(detector.Detect(Camera(), paintedFrame(1, 1)));
    }
}

// A table whose rows fit the network loads, under its own input name, and
// runs through the network.
TEST(HandDetector, LoadsAndRunsAnAnchorTable) {
    nlohmann::json config = handTestConfig();
    config.merge_patch(tablePatch({{"input_name", "data"}, {"input_scale", 0.5}}));
    const auto detector = registeredDetector(config);
    EXPECT_NO_THROW(detector->Detect(Camera(), paintedFrame(1, 1)));
    config["input_name"] = "pixels";
    HandDetector renamed(nullptr);
    renamed.SetupConfig(std::make_shared<JsonFileReader>(config));
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hands.dnn", Testing::handTestModel());
    try {
        renamed.RegisterModel(files, true);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("no input \"pixels\""), std::string::npos) << error.what();
    }
}

// Rows run head by head, cell by cell in rows, anchors of a cell in turn;
// the hand is the palm's square grown and moved towards the fingers, and
// its upright bounding box when the hand is turned.
TEST(HandAnchorTable, DecodesRowsInAnchorOrder) {
    HandTableGeometry geometry;
    geometry.inputSize = 64;
    geometry.values = 9;
    geometry.gridSizes = {2, 1};
    geometry.anchorsPerCell = {1, 2};
    geometry.wristPoint = 0;
    geometry.middlePoint = 1;
    geometry.boxScale = 2.0f;
    geometry.boxShift = 0.5f;
    ASSERT_EQ(geometry.anchorCount(), 6u);
    std::vector<float> table(6 * 9, 0.0f);
    table[0] = -3.0f;  // below the threshold
    // Cell (row 1, column 0) of the 2 x 2 head, anchor (0.25, 0.75): turned 45 degrees.
    const float turned[9] = {2.0f, 0, 0, 6.4f, 6.4f, 0, 0, 6.4f, 6.4f};
    std::copy(std::begin(turned), std::end(turned), table.begin() + 2 * 9);
    // The second anchor of the 1 x 1 head, anchor (0.5, 0.5): fingers up.
    const float upright[9] = {3.0f, 6.4f, 0, 12.8f, 6.4f, 0, 0, 0, -6.4f};
    std::copy(std::begin(upright), std::end(upright), table.begin() + 5 * 9);
    for (std::size_t row : {1u, 3u, 4u})
        table[row * 9] = -1.0f;
    std::vector<Info> found;
    int id = 0;
    decodeHandTable(
        table.data(), geometry, 0.5f, [&] { return ++id; }, found);
    ASSERT_EQ(found.size(), 2u);

    const Info& diagonal = found[0];
    EXPECT_NEAR(diagonal.score, 1.0f / (1.0f + std::exp(-2.0f)), 1e-6f);
    const float half = 0.1f * std::sqrt(2.0f), shift = 0.05f / std::sqrt(2.0f);
    EXPECT_NEAR(diagonal.box.width, 2 * half, 1e-5f);
    EXPECT_NEAR(diagonal.box.x + half, 0.25f + shift, 1e-5f);
    EXPECT_NEAR(diagonal.box.y + half, 0.75f + shift, 1e-5f);
    EXPECT_NEAR(diagonal.directions[0].x, 1.0f / std::sqrt(2.0f), 1e-5f);

    const Info& up = found[1];
    EXPECT_EQ(up.id, 2);
    EXPECT_EQ(up.label, "hand");
    EXPECT_NEAR(up.box.x, 0.4f, 1e-5f);
    EXPECT_NEAR(up.box.y, 0.2f, 1e-5f);
    EXPECT_NEAR(up.box.width, 0.4f, 1e-5f);
    EXPECT_NEAR(up.box.height, 0.4f, 1e-5f);
    EXPECT_NEAR(up.directions[0].y, -1.0f, 1e-6f);
    ASSERT_EQ(up.keypoints.size(), 2u);
    EXPECT_NEAR(up.keypoints[0].x, 0.25f, 1e-5f);  // the wrist, in the box
    EXPECT_NEAR(up.keypoints[0].y, 0.75f, 1e-5f);
    EXPECT_NEAR(up.keypoints[1].x, 0.5f, 1e-5f);  // the palm's centre
    EXPECT_NEAR(up.keypoints[1].y, 0.75f, 1e-5f);
}

TEST(HandDetector, AnAnchorsKeyPointsAreWorkedOutInDoublePrecision) {
    // Values whose single-precision products round differently from the double ones.
    const float cls[2] = {0.0f, 4.0f};
    const float loc[4] = {0.37f, -0.41f, 0.23f, -0.17f};
    const float dir[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    const float size[1] = {0.0f};
    const float joint[4] = {-0.9997f, -0.287f, -0.9977f, 0.659f};
    const float pose[3] = {0.0f, 0.0f, 0.0f};
    const HandScaleOutputs outputs{cls, loc, dir, size, joint, pose};
    HandScaleGeometry geometry{8, 1, {0.3137f}, {0.2719f}};
    const float ax = 0.6875f, ay = 0.3125f;
    Info hand;
    ASSERT_TRUE(Detail::decodeHandAnchor(outputs, geometry, ax, ay, 0, 0, 0.5f, {0.5f, 0.5f, 0.5f}, hand));
    ASSERT_EQ(hand.keypoints.size(), 2u);
    for (int j = 0; j < 2; ++j) {
        const double px = double(ax) + double(joint[2 * j]) * 0.1 * double(geometry.widths[0]);
        const double py = double(ay) + double(joint[2 * j + 1]) * 0.1 * double(geometry.heights[0]);
        EXPECT_EQ(hand.keypoints[j].x, static_cast<float>((px - hand.box.x) / hand.box.width)) << j;
        EXPECT_EQ(hand.keypoints[j].y, static_cast<float>((py - hand.box.y) / hand.box.height)) << j;
    }
}

}  // namespace
}  // namespace OE::ObjectDetector
