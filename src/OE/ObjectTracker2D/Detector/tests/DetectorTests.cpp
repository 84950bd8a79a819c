/*
 * Runs the neural detectors on small generated networks and hand-made tensors and compares sizes,
 * anchors, boxes, scores and errors with values worked out by hand. Most tests build a JSON
 * section or a config, join it to a frame size and give both to Setup with an in-memory file
 * factory. Some then run Detect on a drawn frame. Others leave the factory empty, ignore the
 * result of Setup and hand tensors to Postprocess, which works because input size and anchors are
 * computed before the model is looked for. Random crops draw from a process-wide engine, so their
 * test reseeds it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/Core/SystemConfig.h"
#include "src/OE/ObjectTracker2D/Detector/DetectorFactory.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralClassifierCounter.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralHandDetector.h"
#include "src/OE/ObjectTracker2D/Random/testing/ReseedRandomEngine.h"
#include "src/OE/ObjectTracker2D/testing/NeuralTestModels.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

// The base section that tests copy and alter. It describes one head with a single 32x32 anchor a
// cell (area 1024, ratio 1, scale 1) and one label, so a test that adds a second area must also
// lengthen the head lists, or Load refuses it.
json detectorSection(int width, int height) {
    return {{"image_width", width},
            {"image_height", height},
            {"inference_mean", {0, 0, 0}},
            {"inference_scale", 1.0 / 255.0},
            {"labels", {"dot"}},
            {"anchor_area", {1024}},
            {"anchor_ratio", {1}},
            {"anchor_scale", {1}},
            {"layers", {{"classification_head", {"scores"}}, {"localization_head", {"boxes"}}}}};
}

// Loads the document for device class 2. A failed Load is recorded as a test failure but does not
// stop the caller, because the fatal assertions of the test library work only in functions that
// return void.
template <class Config = NeuralBasedDetectorConfig>
std::shared_ptr<Config> loaded(const json& document) {
    auto config = std::make_shared<Config>();
    EXPECT_TRUE(config->Load(std::make_shared<JsonFileReader>(document), static_cast<TargetDeviceClass>(2)));
    // Hands the model name to set-up as the file to open. A test that runs a real network needs it
    // to match the entry added by modelFiles.
    config->modelFile = config->modelName;
    return config;
}

// Takes width before height, the reverse of the rows and columns of cv::Mat. The size must be that
// of the frames passed to Detect later, which throws on a frame of another size.
std::shared_ptr<NeuralDetectorSetupParameters> params(std::shared_ptr<IConfig> config, int width, int height) {
    auto p = std::make_shared<NeuralDetectorSetupParameters>();
    p->config = std::move(config);
    p->frameWidth = width;
    p->frameHeight = height;
    return p;
}

// Holds one file under a fixed name. Tests that need no network pass an empty factory instead.
std::shared_ptr<OE::Testing::MemoryFileFactory> modelFiles(const std::string& model) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("model.dnn", model);
    return files;
}

TEST(NeuralDetector, InputSizeFollowsTheFrameAspectWithPad) {
    struct Case {
        int frameWidth, frameHeight;
        bool native;
        int cropType;
        cv::Size expected;
    };
    // The configured size here is 256x256. A wide frame doubles the width: 1280x720 has a ratio of
    // 1.78 and gives 512x256, while 960x720, at 1.33, stays square and 2000x500, at 4, still goes
    // no further than 512. The portrait frame doubles the height instead. Without the native
    // ratio, or with a random crop, the configured size stands.
    const Case cases[] = {
        {1280, 720, true, IConfig::Pad, {512, 256}},    {960, 720, true, IConfig::Pad, {256, 256}},
        {720, 1280, true, IConfig::Pad, {256, 512}},    {1280, 720, false, IConfig::Pad, {256, 256}},
        {1280, 720, true, IConfig::Random, {256, 256}}, {2000, 500, true, IConfig::Pad, {512, 256}},
    };
    for (const Case& c : cases) {
        auto config = std::make_shared<NeuralBasedDetectorConfig>();
        config->useNativeAspectRatio = c.native;
        config->cropType = static_cast<IConfig::CropType>(c.cropType);
        NeuralDetectorBase detector;
        // Set-up computes the size before it looks for the model.
        detector.Setup(std::make_shared<OE::Testing::MemoryFileFactory>(), params(config, c.frameWidth, c.frameHeight));
        EXPECT_EQ(detector.InputSize(), c.expected) << c.frameWidth << "x" << c.frameHeight;
    }
}

// The first head has a stride of 8 pixels and the second one of 16, so a side of 256 gives 32 and
// 16 cells. An anchor is stored as centre x, centre y, width and height, and the anchors of one
// cell lie next to each other.
TEST(NeuralDetector, AnchorTablesPerHead) {
    auto config = std::make_shared<NeuralBasedDetectorConfig>();
    config->anchorAreas = {1024, 4096};
    config->anchorRatios = {1};
    config->anchorScales = {1, 2};
    NeuralDetectorBase detector;
    detector.Setup(std::make_shared<OE::Testing::MemoryFileFactory>(), params(config, 256, 256));
    ASSERT_EQ(detector.Anchors().size(), 2u);
    const AnchorHead& head0 = detector.Anchors()[0];
    EXPECT_EQ(head0.rows, 32);
    EXPECT_EQ(head0.cols, 32);
    // The first centre is half a stride, 8 / 2 = 4. An area of 1024 is a square of side 32, and
    // the scale multiplies the side, not the area, so scale 2 gives 64.
    EXPECT_EQ(head0.anchors[0], cv::Vec4f(4, 4, 32, 32));
    EXPECT_EQ(head0.anchors[1], cv::Vec4f(4, 4, 64, 64));
    EXPECT_EQ(head0.anchors.size(), 32u * 32u * 2u);
    const AnchorHead& head1 = detector.Anchors()[1];
    EXPECT_EQ(head1.rows, 16);
    // Area 4096 is a square of side 64, doubled to 128 by the second scale, and the centre is 16 /
    // 2 = 8.
    EXPECT_EQ(head1.anchors[0], cv::Vec4f(8, 8, 64, 64));
    EXPECT_EQ(head1.anchors[1], cv::Vec4f(8, 8, 128, 128));

    // A new call replaces the tables. 300 / 8 = 37.5 is rounded up to 38 cells, and the centres
    // are then spaced by 300 / 38, about 7.89, rather than by the stride, so that the grid fits
    // the input exactly. The first centre is therefore about 3.95.
    ASSERT_TRUE(detector.PrecalculateAnchors(300, 300));
    EXPECT_EQ(detector.Anchors()[0].rows, 38);
    EXPECT_FLOAT_EQ(detector.Anchors()[0].anchors[0][0], 0.5f * 300.0f / 38.0f);
}

TEST(NeuralDetector, PadAndRandomRegionsMapBack) {
    // Pad: 640x480 into 256x256 is f = 0.4, content 256x192, bottom rows repeated.
    auto pad = loaded(json{{"detector", detectorSection(256, 256)}});
    NeuralDetectorBase padded;
    ASSERT_TRUE(padded.Setup(modelFiles(Fixtures::detectorModel(256, 256)), params(pad, 640, 480)));
    cv::Mat frame(480, 640, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    // At f = 0.4 the rows 470 to 479 land on input rows 188 to 191, so the last content row
    // carries the band's colour and its repetition can be told from black filling.
    frame.rowRange(470, 480).setTo(cv::Scalar(200, 0, 0, 255));
    PostprocessParameters p;
    const cv::Mat input = padded.Preprocess(frame, p);
    // These are the shares of the input that hold image: 256 / 256 across and 192 / 256 = 0.75
    // down. Box coordinates have to be divided by them to become shares of the frame.
    EXPECT_FLOAT_EQ(p.horizontal, 1.0f);
    EXPECT_FLOAT_EQ(p.vertical, 0.75f);
    EXPECT_FLOAT_EQ(input.at<cv::Vec3f>(255, 10)[0], input.at<cv::Vec3f>(191, 10)[0]);
    // The pixel is still 200 although the section sets a scale of 1/255, so the matrix that
    // Preprocess returns does not have the scale applied.
    EXPECT_FLOAT_EQ(input.at<cv::Vec3f>(255, 10)[0], 200.0f);
    EXPECT_FLOAT_EQ(input.at<cv::Vec3f>(100, 255)[0], 0.0f);
    EXPECT_EQ(padded.GetNormalizedDetectionRegion(), cv::Rect_<float>(0, 0, 1, 1));

    json randomSection = detectorSection(256, 256);
    randomSection["crop_type"] = "Random";
    NeuralDetectorBase random;
    ASSERT_TRUE(random.Setup(modelFiles(Fixtures::detectorModel(256, 256)),
                             params(loaded(json{{"detector", randomSection}}), 1280, 720)));
    for (unsigned seed = 0; seed < 5; ++seed) {
        // The offset is drawn from the process-wide engine.
        Testing::reseedSharedRandomEngine(seed);
        // A second engine with the same seed predicts the crop. The crop is a square of the full
        // height, so its left edge can lie from 0 to 1280 - 720 = 560. The prediction holds only
        // while the offset is the first draw Preprocess makes after the reseeding and comes from
        // the same distribution; one more draw ahead of it would break the match.
        std::mt19937 same(seed);
        const int expected = std::uniform_int_distribution<int>(0, 560)(same);
        cv::Mat wide(720, 1280, CV_8UC4, cv::Scalar(0, 0, 0, 255));
        random.Preprocess(wide, p);
        const cv::Rect_<float> region = random.GetNormalizedDetectionRegion();
        EXPECT_FLOAT_EQ(region.x, static_cast<float>(expected) / 1280.0f) << "seed " << seed;
        EXPECT_FLOAT_EQ(region.width, 0.5625f);
        EXPECT_FLOAT_EQ(region.height, 1.0f);
        EXPECT_LE(region.x * 1280.0f, 560.0f + 1e-3f);
        EXPECT_GE(region.x, 0.0f);
        // With a random crop this field is the left edge of the crop as a share of the frame, not
        // the share of content it is with padding. The extent is the crop's width, 720 / 1280 =
        // 0.5625.
        EXPECT_FLOAT_EQ(p.horizontal, region.x);
        EXPECT_FLOAT_EQ(p.extent, 0.5625f);
    }
}

TEST(NeuralDetector, RedCellsBecomeDetectionsInFrameCoordinates) {
    // A 16x16 red square on cells (4..5, 2..3) of a 256x256 Pad input from a 512x384 frame.
    auto config = loaded(json{{"detector", detectorSection(256, 256)}});
    NeuralDetectorBase detector;
    ASSERT_TRUE(detector.Setup(modelFiles(Fixtures::detectorModel(256, 256)), params(config, 512, 384)));
    // The dot is centred on (80, 48) with a side of 32, so in the half-size input it covers
    // columns 32 to 47 and rows 16 to 31.
    cv::Mat frame = Fixtures::redDotFrame(512, 384, 80, 48, 32);
    ASSERT_TRUE(detector.Detect(frame, nullptr));
    const auto objects = detector.GetObjects();
    ASSERT_FALSE(objects.empty());
    for (const auto& object : objects) {
        EXPECT_EQ(object->label, "dot");
        EXPECT_GT(object->confidence, 0.5f);
        const float cx = object->boundingBox.x + object->boundingBox.width / 2;
        const float cy = object->boundingBox.y + object->boundingBox.height / 2;
        // The centres of the red cells, such as input column 36 or 44, are frame columns 72 and
        // 88, 8 pixels off the dot's centre. The tolerance of 17 is just over one cell, which is
        // 16 frame pixels.
        EXPECT_NEAR(cx * 512, 80, 17);
        EXPECT_NEAR(cy * 384, 48, 17);
        // A 32x32 input anchor is 64 frame pixels wide (f = 0.5); rows are 0.75 of the input.
        EXPECT_NEAR(object->boundingBox.width, 0.125f, 1e-4);
        // The anchor covers 64 of 384 frame rows, about 0.1667.
        EXPECT_NEAR(object->boundingBox.height, 0.125f / 0.75f, 1e-4);
    }
    // False means that nothing was found in a valid frame; an unusable frame throws instead.
    EXPECT_FALSE(detector.Detect(cv::Mat(384, 512, CV_8UC4, cv::Scalar(0, 0, 0, 255)), nullptr));
}

TEST(NeuralDetector, DecodingThresholdsAndSuppressionPerLabel) {
    auto config = std::make_shared<NeuralBasedDetectorConfig>();
    config->labels = {"a", "b"};
    config->anchorAreas = {64};
    config->anchorRatios = {1};
    config->anchorScales = {1};
    // The first name is the score output and the second the box output. Both must be keys of the
    // tensor map given to Postprocess below.
    config->heads = {{"s", "l"}};
    config->outputNames = {"s", "l"};
    config->threshold = 0.5f;
    config->imageWidth = 16;
    config->imageHeight = 8;
    NeuralDetectorBase detector;
    // The factory is empty, so no network is loaded. The anchors are ready all the same, and
    // Postprocess needs nothing more.
    detector.Setup(std::make_shared<OE::Testing::MemoryFileFactory>(), params(config, 16, 8));
    ASSERT_EQ(detector.Anchors()[0].anchors.size(), 2u);  // 16x8 input, two cells
    // Cell 0: label a with probability exactly 0.5 (scores 0, 0, -inf) is not enough.
    // Then two overlapping boxes of different labels both stay.
    const auto run = [&](std::vector<float> scores) {
        // Offsets of zero leave each box equal to its anchor, so the calls differ only in their
        // scores. These come in threes, one group an anchor: background, a, b.
        std::vector<float> boxes(8, 0.0f);
        ZavaVid::TensorMap outputs{
            {"s", ZavaVid::Tensor::Copy({2, 1, 3, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, scores.data())},
            {"l", ZavaVid::Tensor::Copy({2, 1, 4, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, boxes.data())}};
        detector.Postprocess(outputs, PostprocessParameters{1.0f, 1.0f, 0.0f});
        return detector.GetObjects();
    };
    EXPECT_TRUE(run({0, 0, -100, 5, 0, 0}).empty());  // equality, then background
    // A score of 5 against two zeros is a probability of about 0.987, so the first cell gives a
    // and the second gives b.
    const auto both = run({0, 5, 0, 0, 0, 5});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]->label, "a");
    EXPECT_EQ(both[1]->label, "b");
    // A single detection of a label survives a score threshold above it.
    config->nmsScoreThreshold = 0.99f;
    // The softmax of 0, 1, 0 gives a about 0.576, above the detection threshold of 0.5 but below
    // 0.99. The three equal scores of the second cell give 0.333 each and drop out.
    EXPECT_EQ(run({0, 1, 0, 0, 0, 0}).size(), 1u);
}

// One sigmoid logit a label and boxes in input pixels about the anchor centre, with key
// points after the box; a head's own stride and count of anchors a cell.
TEST(NeuralDetector, SigmoidScoresAndPixelBoxesOnOwnStridesAndCounts) {
    json section = detectorSection(32, 16);
    section.update({{"score_activation", "sigmoid"},
                    {"box_coding", "input_pixels"},
                    {"box_values", 6},
                    {"anchor_stride", {16}},
                    {"anchors_per_cell", {3}}});
    const auto config = loaded(json{{"detector", section}});
    NeuralDetectorBase detector;
    detector.Setup(std::make_shared<OE::Testing::MemoryFileFactory>(), params(config, 32, 16));
    ASSERT_EQ(detector.Anchors().size(), 1u);
    ASSERT_EQ(detector.Anchors()[0].anchors.size(), 6u);  // two cells of three
    // Index 4 is the second anchor of the second cell, whose centre is 16 + 8 = 24 across and 8
    // down. The 32x32 shape still comes from the area of 1024, not from the stride.
    EXPECT_EQ(detector.Anchors()[0].anchors[4], cv::Vec4f(24, 8, 32, 32));

    // The sigmoid of -3 is about 0.047, so the other five anchors are dropped.
    std::vector<float> scores(6, -3.0f);
    scores[4] = 3.0f;  // sigmoid 0.95
    // The filling of 99 would show at once if the values of another anchor, or the key points,
    // were taken for the box. With six values an anchor, the box of anchor 4 starts at 4 * 6 = 24.
    std::vector<float> boxes(36, 99.0f);
    const float box[4] = {2.0f, -1.0f, 8.0f, 4.0f};
    std::copy(box, box + 4, boxes.begin() + 24);
    ZavaVid::TensorMap outputs{
        {"scores", ZavaVid::Tensor::Copy({6, 1, 1, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, scores.data())},
        {"boxes", ZavaVid::Tensor::Copy({6, 1, 6, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, boxes.data())}};
    detector.Postprocess(outputs, PostprocessParameters{1.0f, 1.0f, 0.0f});
    const auto objects = detector.GetObjects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->label, "dot");
    EXPECT_NEAR(objects[0]->confidence, 0.9526f, 1e-4f);
    // The offsets are added to the anchor centre, (24 + 2, 8 - 1) = (26, 7), while 8 and 4 are the
    // width and height themselves. The corner is then (22, 5), which is (0.6875, 0.3125) of the
    // 32x16 input.
    const cv::Rect_<float> expected{(26.0f - 4.0f) / 32.0f, (7.0f - 2.0f) / 16.0f, 8.0f / 32.0f, 4.0f / 16.0f};
    EXPECT_NEAR(objects[0]->boundingBox.x, expected.x, 1e-6f);
    EXPECT_NEAR(objects[0]->boundingBox.y, expected.y, 1e-6f);
    EXPECT_NEAR(objects[0]->boundingBox.width, expected.width, 1e-6f);
    EXPECT_NEAR(objects[0]->boundingBox.height, expected.height, 1e-6f);

    // Each entry spoils one setting: an unknown activation, an unknown coding, fewer values than
    // the four of a box, a stride of zero, a fractional stride, and two counts for a single head.
    // Load answers with false, not with an exception.
    const json refused[] = {
        {{"score_activation", "relu"}}, {{"box_coding", "corners"}}, {{"box_values", 3}},
        {{"anchor_stride", {0}}},       {{"anchor_stride", {8.5}}},  {{"anchors_per_cell", {2, 6}}}};
    for (const json& change : refused) {
        json wrong = detectorSection(32, 16);
        wrong.update(change);
        NeuralBasedDetectorConfig rejected;
        EXPECT_FALSE(rejected.Load(std::make_shared<JsonFileReader>(json{{"detector", wrong}}),
                                   static_cast<TargetDeviceClass>(2)))
            << change.dump();
    }
}

TEST(NeuralDetector, SetupFailuresAreReported) {
    OE::Testing::VisionLogCapture log;
    NeuralDetectorBase detector;
    // The file factory is null in these three calls, so the parameters, their type and the config
    // must be checked before the files are touched.
    EXPECT_FALSE(detector.Setup(nullptr, nullptr));
    EXPECT_FALSE(detector.Setup(nullptr, std::make_shared<IDetectorSetupParameters>()));
    EXPECT_FALSE(detector.Setup(nullptr, params(nullptr, 1, 1)));
    const auto config = loaded(json{{"detector", detectorSection(64, 64)}});
    EXPECT_TRUE(detector.Setup(modelFiles(Fixtures::detectorModel(64, 64)), params(config, 64, 64)));
    // A detector accepts one successful set-up. The failed calls above do not count, as the call
    // before this one succeeds.
    EXPECT_FALSE(detector.Setup(modelFiles(Fixtures::detectorModel(64, 64)), params(config, 64, 64)));
    const auto texts = log.texts();
    // Only the end of each text is compared, so a log prefix does not matter. It also keeps the
    // first message apart from the second, which starts with the same words.
    for (const std::string expected :
         {"[DetectorBase/Setup] Parameters aren't initialized!",
          "[DetectorBase/Setup] Parameters aren't initialized! Wrong type of parameters",
          "[DetectorBase/Setup] config == nullptr", "[DetectorBase/Setup] Model already setup."})
        EXPECT_TRUE(
            std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.ends_with(expected + "\n"); }))
            << expected << " in " << ::testing::PrintToString(texts);

    // A head the network does not give fails at set-up instead of being read past its end.
    json missing = detectorSection(64, 64);
    missing["layers"]["localization_head"] = {"nothing"};
    NeuralDetectorBase broken;
    EXPECT_FALSE(
        broken.Setup(modelFiles(Fixtures::detectorModel(64, 64)), params(loaded(json{{"detector", missing}}), 64, 64)));
    // The frame itself is valid, so the exception comes from the failed set-up: there is no
    // network to run.
    EXPECT_THROW(broken.Detect(cv::Mat(64, 64, CV_8UC4, cv::Scalar::all(0)), nullptr), std::runtime_error);

    // Fewer head names than anchor areas.
    json shortHeads = detectorSection(64, 64);
    shortHeads["anchor_area"] = {1024, 4096};
    NeuralBasedDetectorConfig rejected;
    EXPECT_FALSE(rejected.Load(std::make_shared<JsonFileReader>(json{{"detector", shortHeads}}),
                               static_cast<TargetDeviceClass>(2)));

    // This detector was set up for 64x64, so here the frame is at fault: empty, then with three
    // channels instead of four, then with 32 rows instead of 64.
    EXPECT_THROW(detector.Detect(cv::Mat(), nullptr), std::runtime_error);
    EXPECT_THROW(detector.Detect(cv::Mat(64, 64, CV_8UC3), nullptr), std::runtime_error);
    EXPECT_THROW(detector.Detect(cv::Mat(32, 64, CV_8UC4), nullptr), std::runtime_error);
}

TEST(HandDetector, SideDirectionAndConfigurationChecks) {
    json section = detectorSection(64, 64);
    // The side output is named at the top of the section and the direction output under the
    // layers. Both lists need one name a head.
    section["cls_lr_head"] = {"lr"};
    section["layers"]["direction_head"] = {"dir"};
    section["direction"] = "pointing";
    struct Case {
        float left, right;
        int isLeft;
    };
    // The hand is left only if the left score is strictly the greater: 0.8 against 0.2 gives 1,
    // while the tie at 0.5 gives 0, as for a right hand.
    for (const Case c : {Case{0.8f, 0.2f, 1}, Case{0.2f, 0.8f, 0}, Case{0.5f, 0.5f, 0}}) {
        auto config = loaded<HandDetectorConfig>(json{{"detector", section}});
        NeuralHandDetector detector;
        ASSERT_TRUE(
            detector.Setup(modelFiles(Fixtures::detectorModel(64, 64, {c.left, c.right})), params(config, 64, 64)));
        ASSERT_TRUE(detector.Detect(Fixtures::redDotFrame(64, 64, 20, 20, 16), nullptr));
        const auto object = detector.GetObjects().front();
        ASSERT_TRUE(object->handInfo);
        EXPECT_EQ(object->handInfo->isLeft, c.isLeft) << c.left;
        EXPECT_NEAR(object->handInfo->leftScore, c.left, 1e-3);
        const cv::Point3f d = object->directions.at("pointing");
        EXPECT_NEAR(d.x, 0.6f, 1e-6);
        // The value must be strictly below 0.6f though within 1e-6 of it, so a change in how the
        // vector is scaled that gives exactly 0.6f fails here.
        EXPECT_LT(d.x, 0.6f);
        EXPECT_FLOAT_EQ(d.y, 0.0f);
        EXPECT_NEAR(d.z, 0.8f, 1e-6);
    }

    json twoHeads = section;
    twoHeads["anchor_area"] = {1024, 4096};
    twoHeads["layers"]["classification_head"] = {"scores", "scores"};
    twoHeads["layers"]["localization_head"] = {"boxes", "boxes"};
    twoHeads["cls_lr_head"] = {"lr", "lr"};
    HandDetectorConfig config;
    // EXPECT_THROW looks only at the type, so the inner handler compares the text and throws
    // again. The cause is one direction name against two classification and two box heads.
    EXPECT_THROW(
        {
            try {
                config.Load(std::make_shared<JsonFileReader>(json{{"detector", twoHeads}}),
                            static_cast<TargetDeviceClass>(2));
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(),
                             "[HandDetectorConfig] Direction prediction should have same number of heads as "
                             "regression and presence classification");
                throw;
            }
        },
        std::runtime_error);
    twoHeads["cls_lr_head"] = {"lr"};
    EXPECT_THROW(
        config.Load(std::make_shared<JsonFileReader>(json{{"detector", twoHeads}}), static_cast<TargetDeviceClass>(2)),
        std::runtime_error);

    // "cls_lr_head" at the top of the general section is found beside a device "layers".
    json layered{{"detector", section}, {"ios_mid_end", {{"detector", {{"layers", {{"direction_head", {"dir"}}}}}}}}};
    // Class 2 reads the ios_mid_end section over the general one. With the general direction head
    // erased, that name can come only from the device section, and the side name only from the
    // general one.
    layered["detector"]["layers"].erase("direction_head");
    layered["detector"]["layers"]["classification_head"] = {"scores"};
    HandDetectorConfig fromTop;
    ASSERT_TRUE(fromTop.Load(std::make_shared<JsonFileReader>(layered), static_cast<TargetDeviceClass>(2)));
    EXPECT_EQ(fromTop.lrHeads, std::vector<std::string>{"lr"});
    EXPECT_EQ(fromTop.directionHeads, std::vector<std::string>{"dir"});

    // A hand detector refuses a plain configuration once the base set-up has
    // succeeded; a base set-up that fails is only reported.
    const auto plainConfig = loaded(json{{"detector", detectorSection(64, 64)}});
    NeuralHandDetector plain;
    EXPECT_THROW(plain.Setup(modelFiles(Fixtures::detectorModel(64, 64)), params(plainConfig, 64, 64)),
                 std::runtime_error);
    NeuralHandDetector withoutFiles;
    // The null files stop the base set-up first, so the plain config never reaches the check that
    // throws.
    EXPECT_FALSE(withoutFiles.Setup(nullptr, params(plainConfig, 64, 64)));
    NeuralHandDetector foreign;
    // A config of a wholly different type is already refused by the base set-up, hence false and
    // no exception.
    EXPECT_FALSE(
        foreign.Setup(modelFiles(Fixtures::detectorModel(64, 64)), params(std::make_shared<SystemConfig>(), 64, 64)));
}

TEST(ClassifierCounter, ScoresPerCountClassAndNoObjects) {
    struct Case {
        std::vector<std::string> labels;
        std::unordered_map<int, float> expected;
    };
    // The position of a label is its count, whatever its text: none is 0 and 2+ is 2. With two
    // labels the third network value is left out.
    const std::vector<float> values{0.1f, 0.7f, 0.2f};
    const Case cases[] = {{{"0", "1", "2+"}, {{0, 0.1f}, {1, 0.7f}, {2, 0.2f}}},
                          {{"none", "1"}, {{0, 0.1f}, {1, 0.7f}}}};
    for (const Case& c : cases) {
        auto config = std::make_shared<NeuralBasedDetectorConfig>();
        config->labels = c.labels;
        config->outputNames = {"count"};
        NeuralClassifierCounter counter;
        counter.Setup(std::make_shared<OE::Testing::MemoryFileFactory>(), params(config, 8, 8));
        std::vector<float> copy = values;
        ZavaVid::TensorMap outputs{
            {"count", ZavaVid::Tensor::Copy({3, 1, 1, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, copy.data())}};
        ASSERT_TRUE(counter.Postprocess(outputs, {}));
        // The maps are compared exactly, so the network's values must pass through without a
        // softmax or any rescaling.
        EXPECT_EQ(counter.countScores, c.expected);
        // A counter has no boxes to give, and the exception keeps that from being read as an empty
        // frame.
        EXPECT_THROW(counter.GetObjects(), std::logic_error);
    }
}

// The factory is one shared instance, but each call makes a separate detector with its own set-up.
// Names must match in full, including case and spaces, and an unknown name gives a null pointer
// that the caller has to check.
TEST(DetectorFactory, ExactNamesMakeNewDetectors) {
    const DetectorFactory& factory = DetectorFactory::Instance();
    EXPECT_EQ(&factory, &DetectorFactory::Instance());
    auto a = factory.createDetector("NeuralHandDetector");
    auto b = factory.createDetector("NeuralHandDetector");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::dynamic_pointer_cast<NeuralHandDetector>(a));
    EXPECT_TRUE(std::dynamic_pointer_cast<NeuralClassifierCounter>(factory.createDetector("NeuralClassifierCounter")));
    for (const char* name : {"", "neuralhanddetector", "NeuralHandDetector "})
        EXPECT_FALSE(factory.createDetector(name)) << name;
}

}  // namespace
}  // namespace OE::ObjectTracker2D
