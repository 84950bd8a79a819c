#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/cnn-segmentation/CnnModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Sky/ORV_SkyDetection_DNN_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "testing/base/TempFolder.h"
#include "testing/stereo/SkyTestModel.h"
#include "testing/stereo/StereoPairs.h"

namespace ORV_STEREO {
namespace {

// The list sits at namespace scope because the log callback is a free function and cannot reach
// the fixture; the mutex lets lines be appended and counted from different threads.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}
// Counts lines, not occurrences: a line that holds the text twice adds one. Matching a part of the
// line lets a test look for a fixed prefix such as "InferSkies  time =" whatever number follows
// it.
int linesWith(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    int n = 0;
    for (const std::string& l : g_lines)
        n += l.find(text) != std::string::npos;
    return n;
}

// Scores "bright is sky" on the network's input (mean-subtracted pixels).
class BrightIsSky : public seg::CnnModel {
public:
    using seg::CnnModel::CnnModel;
    // Writes two interleaved scores per pixel, ground in channel 0 and sky in channel 1, and
    // passes them to the base class, which turns them into the outputs the module reads.
    void Predict(const cv::Mat& input) override {
        ++calls;
        // Taken from the model's image size and not from `input`, so a test can see how many image
        // rows the module handed over before any scaling to the network's side.
        seenRows = image_size.height;
        cv::Mat scores(input.size(), CV_32FC2);
        for (int y = 0; y < input.rows; ++y)
            for (int x = 0; x < input.cols; ++x) {
                const cv::Vec3f p = input.at<cv::Vec3f>(y, x);
                // A logistic curve over the channel sum: a sum of 0 gives 0.5, a sum of 90 gives 1
                // / (1 + e^-3), about 0.95, and a sum of -90 about 0.05. Pixels brighter than the
                // subtracted mean therefore count as sky.
                const float sky = 1.0f / (1.0f + std::exp(-(p[0] + p[1] + p[2]) / 30.0f));
                scores.at<cv::Vec2f>(y, x) = cv::Vec2f(1.0f - sky, sky);
            }
        // The raw pointer is valid as one block because a newly allocated cv::Mat is continuous.
        ProcessNetworkOutput(reinterpret_cast<const float*>(scores.data), scores.cols, scores.rows, 2, 1, input.cols,
                             input.rows, input.channels());
    }
    int calls = 0;
    int seenRows = 0;
};

// Sky (bright) above row `horizon`, dark ground below, a little texture.
cv::Mat scene(cv::Size size, int horizon) {
    // With `horizon` 0 the bright row range is empty and the whole image stays ground, which is
    // how the tests ask for a view without sky.
    cv::Mat image(size, CV_8UC3, cv::Scalar(40, 40, 40));
    image.rowRange(0, horizon).setTo(cv::Scalar(235, 225, 210));
    cv::Mat noise(size, CV_8UC3);
    // The upper bound is exclusive, so the noise is 0 to 5 and the brightest value is 240; nothing
    // saturates. Each call draws new noise, so two scenes with the same arguments differ by at
    // most 5 per channel.
    cv::randu(noise, 0, 6);
    image += noise;
    return image;
}

// State shared by the tests: `data` is the record the module reads and fills, `made` points at the
// model most recently built by the factory, and `loads` counts factory calls.
class SkyDetectionTest : public testing::Test {
protected:
    void SetUp() override {
        // The tests assert on log lines, so the level is set before any module is constructed; the
        // constructor logs as well.
        StereoLog::ReportingLevel() = logDEBUG4;
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
        // Gives 128x96, 64x48 and 32x24 for levels 0, 1 and 2.
        for (int level = 0; level < 3; ++level)
            data.m_levelSize[level] = cv::Size(128 >> level, 96 >> level);
        data.m_bKeyFrame = true;
    }
    // Unhooks the list so that logging after the test no longer reaches it.
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }

    std::unique_ptr<ORV_SkyDetection_DNN_Module> module(int detection, int output, bool post = true) {
        auto m = std::make_unique<ORV_SkyDetection_DNN_Module>("Sky_detector", "/models", detection, output, post,
                                                               SkyDnnEnet);
        // The factory captures the fixture, so the module must not outlive it. Path, kind and
        // image size are ignored; only the network side is used.
        m->registerModelFactory([this](const std::string&, ORVSkyDNNType, cv::Size, int side) {
            seg::CnnModel::Options options;
            options.bilinear_upsample = true;
            options.input_size = side;
            auto model = std::make_unique<BrightIsSky>(options);
            model->SetupPreprocessors();
            // The raw pointer has to be taken before the move below hands ownership to the module.
            made = model.get();
            ++loads;
            return std::unique_ptr<seg::CnnModel>(std::move(model));
        });
        return m;
    }
    // Fills just the given pyramid level, so it must be the detection level of the module under
    // test. Both views share the horizon but not the noise.
    void views(int level, int horizon) {
        data.m_leftPyramid[level] = scene(data.m_levelSize[level], horizon);
        data.m_rightPyramid[level] = scene(data.m_levelSize[level], horizon);
    }

    ORVCommonStereoData data;
    BrightIsSky* made = nullptr;
    int loads = 0;
};

// Detects at level 1 and delivers at level 0 as well. The averaged rows stop 4 rows above and
// start 6 rows below the horizon at row 20, since filtering softens the mask around the edge.
TEST_F(SkyDetectionTest, SkyAboveTheHorizonAtBothLevels) {
    views(1, 20);
    auto m = module(1, 0);
    ASSERT_TRUE(m->ProcessFrame(&data));
    EXPECT_EQ(m->modelPath(), "/models/sky_enet_v1.1.1.dnn");
    ASSERT_TRUE(data.m_bSkyMasksValid);
    EXPECT_EQ(data.adjHeaderFloat(AdjHeader::OUTDOOR_SCENE), 1.0f);
    const cv::Mat& level1 = data.m_leftSkyMask[1];
    ASSERT_EQ(level1.size(), cv::Size(64, 48));
    EXPECT_GT(cv::mean(level1.rowRange(2, 16))[0], 200.0);
    EXPECT_LT(cv::mean(level1.rowRange(26, 46))[0], 20.0);
    // Carried to level 0 by nearest-neighbour resizing and one erosion.
    cv::Mat expected;
    cv::resize(level1, expected, cv::Size(128, 96), 0.0, 0.0, cv::INTER_NEAREST);
    cv::erode(expected, expected, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    // A largest difference of 0 demands the same bytes, so changing the interpolation or the
    // erosion kernel in the module breaks this check.
    EXPECT_EQ(cv::norm(data.m_leftSkyMask[0], expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(data.m_rightSkyMask[0].size(), cv::Size(128, 96));
    // One prediction for each view, both on the single model loaded for the frame.
    EXPECT_EQ(made->calls, 2);
    EXPECT_EQ(loads, 1);
    // The line is expected on the first frame with sky, even though the low frequency mode starts
    // switched off.
    EXPECT_EQ(linesWith("Disabled low frequency sky detection"), 1);
}

// Walks through the ways a frame ends without valid masks and tells apart the ones that zero the
// old masks from the one that leaves them alone.
TEST_F(SkyDetectionTest, PathsThatClearOrSkip) {
    struct Case {
        const char* what;
        bool keyFrame, lookingDown, enabled;
        int horizon;  // 0: no sky
        const char* line;
        bool cleared;
    };
    // Only the last row reaches the network; the first three end before it.
    const Case cases[] = {
        {"not a key frame", false, false, true, 20, "Not a key frame. Skipping", false},
        {"looking down", true, true, true, 20, "Looking down, no skies are expected. Skipping", true},
        {"disabled", true, false, false, 20, "Sky detection disabled", true},
        {"no sky", true, false, true, 0, "Skipping sky detection on the right image", false},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        views(0, c.horizon);
        data.m_bKeyFrame = c.keyFrame;
        data.m_bImuValid = c.lookingDown;
        // 2 is the value of SkyDetection::LOOKING_DOWN; it is set together with the valid IMU
        // flag.
        data.m_horizonState = c.lookingDown ? 2 : 0;
        // The fill of 77 is neither 0 nor 255, so an untouched mask can be told from a cleared or
        // a newly written one.
        data.m_leftSkyMask[0] = cv::Mat(96, 128, CV_8UC1, cv::Scalar(77));
        data.m_rightSkyMask[0] = cv::Mat(96, 128, CV_8UC1, cv::Scalar(77));
        loads = 0;
        auto m = module(0, 0);
        m->skyDetectionEnable = c.enabled ? 1.0f : 0.0f;
        ASSERT_TRUE(m->ProcessFrame(&data)) << c.what;
        EXPECT_FALSE(data.m_bSkyMasksValid) << c.what;
        EXPECT_EQ(linesWith(c.line), 1) << c.what;
        // The 77 survives only on the frame that is not a key frame. The case without sky also
        // ends at 0, though its row says `cleared` false, because there the detection itself
        // leaves an empty right mask.
        const double expected = c.cleared || c.horizon == 0 ? 0.0 : 77.0;
        EXPECT_EQ(cv::norm(data.m_rightSkyMask[0], cv::NORM_INF), expected) << c.what;
        // The model is loaded on demand: a frame that exits early must not pay for loading it.
        EXPECT_EQ(loads, c.keyFrame && !c.lookingDown && c.enabled ? 1 : 0) << c.what;
        // Looking down takes the disabled path too, so both lines appear for one frame.
        if (c.lookingDown) {
            EXPECT_EQ(linesWith("Sky detection disabled"), 1) << c.what;
        }
    }
}

// The constant is 10, yet the mode switches on only after the eleventh run: the check before run
// index 10 still sees it off.
TEST_F(SkyDetectionTest, LowFrequencyAfterElevenRunsWithoutSky) {
    views(0, 0);
    auto m = module(0, 0);
    for (int run = 0; run < 11; ++run) {
        data.m_frameIndex = run;
        EXPECT_FALSE(m->lowFrequencyMode()) << run;
        m->ProcessFrame(&data);
    }
    EXPECT_TRUE(m->lowFrequencyMode());
    EXPECT_EQ(linesWith("Enabled low frequency sky detection"), 1);
    const int before = made->calls;
    // 21 % 10 is 1, so this frame is skipped; 20 % 10 is 0, so the next one is examined. Going
    // back from 21 to 20 shows that the frame index decides and not the number of frames since the
    // last detection.
    data.m_frameIndex = 21;
    m->ProcessFrame(&data);
    EXPECT_EQ(made->calls, before);  // skipped
    data.m_frameIndex = 20;
    views(0, 30);
    m->ProcessFrame(&data);
    EXPECT_GT(made->calls, before);
    EXPECT_TRUE(data.m_bSkyMasksValid);
    // A single detection with sky ends the mode.
    EXPECT_FALSE(m->lowFrequencyMode());
}

// 100 rows are cut to 96, the next lower multiple of 8, and the 4 rows the network never saw must
// come out as 0.
TEST_F(SkyDetectionTest, RowsCutToMultiplesOfEightAndPlainClassMaps) {
    data.m_levelSize[0] = cv::Size(128, 100);
    // Set once for both passes, so a view left flipped by one pass would spoil what follows.
    views(0, 30);
    for (const bool upsideDown : {false, true}) {
        g_lines.clear();
        data.m_bGroundPolygonValid = data.m_groundPolygonFlag = upsideDown;
        // The 9 would show through in any row the module failed to write.
        data.m_leftSkyMask[0] = cv::Mat(100, 128, CV_8UC1, cv::Scalar(9));
        auto m = module(0, 0, false);
        m->rightDetectionEnable = 0.0f;
        m->ProcessFrame(&data);
        EXPECT_EQ(made->seenRows, 96);
        const cv::Mat& mask = data.m_leftSkyMask[0];
        // The cut takes the last rows of the image as the network sees it. For an upside-down view
        // these are rows 0 to 3 of the stored view, otherwise rows 96 to 99.
        const cv::Mat cut = upsideDown ? mask.rowRange(0, 4) : mask.rowRange(96, 100);
        EXPECT_EQ(cv::norm(cut, cv::NORM_INF), 0.0) << upsideDown;
        // Without post-processing: the class map times 255, nothing between.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 128; ++x) {
                const int v = mask.at<std::uint8_t>(y, x);
                ASSERT_TRUE(v == 0 || v == 255) << y << " " << x;
            }
        // Upside down the ground (the dark rows) lies at the top of the view
        // the network saw, and the mask follows the view, not the flip.
        EXPECT_EQ(mask.at<std::uint8_t>(10, 50), 255) << upsideDown;
        EXPECT_EQ(mask.at<std::uint8_t>(80, 50), 0) << upsideDown;
        // The two scenes differ only by noise, at most 5. If the stored view had stayed flipped,
        // bright rows would meet dark ones and the difference would be about 195.
        EXPECT_EQ(cv::norm(data.m_leftPyramid[0], scene(cv::Size(128, 100), 30), cv::NORM_INF) < 10.0, true);
    }
}

TEST_F(SkyDetectionTest, MahalanobisPruningAndTheRightMaskInferred) {
    auto m = module(0, 0);
    m->ProcessFrame(&data);  // binds the record
    // A checkerboard of 0.7 and 0.9 (window variance about 0.01) in the
    // top half, flat 0.9 below.
    cv::Mat score(24, 20, CV_32F, cv::Scalar(0.9f));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            score.at<float>(y, x) = (x + y) % 2 == 0 ? 0.7f : 0.9f;
    // Starts fully set, so a 0 can only come from the pruning.
    cv::Mat mask(24, 20, CV_8UC1, cv::Scalar(255));
    score.at<float>(6, 10) = 0.5f;  // far below its window
    score.at<float>(5, 5) = 1.0f;   // far above its window: never pruned
    // In the checkerboard the window mean is about 0.8 and the deviation about 0.1, so a 0.7 lies
    // about one deviation below its mean and is pruned, while values above the mean stay.
    m->MahalanobisBasedImprovement(mask, score, -0.1f);
    EXPECT_EQ(mask.at<std::uint8_t>(6, 10), 0);
    EXPECT_EQ(mask.at<std::uint8_t>(5, 5), 255);
    EXPECT_EQ(mask.at<std::uint8_t>(4, 4), 0);      // 0.7 is below its window's mean
    EXPECT_EQ(mask.at<std::uint8_t>(20, 15), 255);  // flat window: variance 0
    EXPECT_EQ(score.at<float>(6, 10), 0.0f);
    // The score is rewritten as well: a kept pixel becomes exactly 255, not 0.9 x 255 = 229.5, and
    // a pruned one 0.
    EXPECT_EQ(score.at<float>(20, 15), 255.0f);

    // Codes: the right pixel (2, 4) is nearest to the left (3, 5).
    cv::Mat left(5, 20, CV_8UC1), leftCodes(5, 20, CV_8UC3, cv::Scalar(0, 0, 0)),
        rightCodes(5, 20, CV_8UC3, cv::Scalar(0, 0, 0));
    // Each value names its position, row x 20 + column: (2, 4) holds 44 and (3, 5) holds 65, so
    // the copied value tells which left pixel was chosen.
    for (int i = 0; i < 100; ++i)
        left.at<std::uint8_t>(i / 20, i % 20) = static_cast<std::uint8_t>(i);
    rightCodes.at<cv::Vec3b>(2, 4) = cv::Vec3b(0x03, 0, 0);  // 2 bits from (2, 4) of the left
    leftCodes.at<cv::Vec3b>(3, 5) = cv::Vec3b(0x01, 0, 0);   // 1 bit
    rightCodes.at<cv::Vec3b>(2, 8) = cv::Vec3b(0x07, 0, 0);  // 3 bits from all nine: above the bound
    // 200 lies outside the left values 0 to 99, so it marks pixels that were not written.
    cv::Mat right(5, 20, CV_8UC1, cv::Scalar(200));
    m->InferSkies(left, right, leftCodes, rightCodes);
    EXPECT_EQ(right.at<std::uint8_t>(2, 4), left.at<std::uint8_t>(3, 5));
    EXPECT_EQ(right.at<std::uint8_t>(2, 6), left.at<std::uint8_t>(2, 6));  // ties: the same position
    // A best distance of 3 against the threshold of 3.0 already counts as no match, and the pixel
    // is written as 0 instead of being left at 200.
    EXPECT_EQ(right.at<std::uint8_t>(2, 8), 0);
    EXPECT_EQ(right.at<std::uint8_t>(2, 16), 200);  // columns past 16 are not written
    EXPECT_EQ(right.at<std::uint8_t>(0, 3), 200);   // nor the first and last rows
}

// Construction accepts an unknown kind and gives it the ENet path; the refusal comes with the
// first frame, when the model is needed.
TEST_F(SkyDetectionTest, ModelKindsPathsAndRefusals) {
    views(0, 20);
    ORV_SkyDetection_DNN_Module other("Sky_detector", "/models", 0, 0, true, static_cast<ORVSkyDNNType>(2));
    EXPECT_EQ(other.modelPath(), "/models/sky_enet_v1.1.1.dnn");
    try {
        other.ProcessFrame(&data);
        ADD_FAILURE() << "kind 2 loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported Sky DNN type");
    }
    ORV_SkyDetection_DNN_Module quantized("Sky_detector", "/models", 0, 0, true, SkyDnnQuantized);
    EXPECT_EQ(quantized.modelPath(), "/models/segmentation_quantized.onnx.dnn");
    EXPECT_EQ(linesWith("Using a quantized sky-segmentation model: /models/segmentation_quantized.onnx.dnn"), 1);
    EXPECT_THROW(quantized.ProcessFrame(&data), std::runtime_error);
    const double one = 1.0;
    // An id this module has no use for still returns true, so the result does not tell whether the
    // parameter was applied.
    EXPECT_TRUE(quantized.SetParam(StereoParams::MeshMaxZ, &one));
    // The value is passed as a pointer to double and kept as a float.
    EXPECT_TRUE(quantized.SetParam(StereoParams::ComputeOnlyLeftSkyEnable, &one));
    EXPECT_EQ(quantized.computeOnlyLeftSkyEnable, 1.0f);

    auto m = module(0, 0);
    // A mask already allocated with a size other than the output level's 128x96 makes the frame
    // throw.
    data.m_leftSkyMask[0] = cv::Mat(10, 10, CV_8UC1);
    EXPECT_THROW(m->ProcessFrame(&data), std::runtime_error);
    // Refused by the constructor with std::invalid_argument, unlike the std::runtime_error cases
    // above, which appear in ProcessFrame.
    EXPECT_THROW(ORV_SkyDetection_DNN_Module("Sky_detector", "", 3, 0, true, SkyDnnEnet), std::invalid_argument);
}

TEST_F(SkyDetectionTest, RightMaskInferredFromTheLeftOnly) {
    views(0, 20);
    // All codes are equal, so every neighbour is at distance 0 and the tie goes to the same
    // position; the right mask must then repeat the left one.
    data.m_leftSignatureA[0] = cv::Mat(96, 128, CV_8UC3, cv::Scalar(1, 2, 3));
    data.m_rightSignatureA[0] = cv::Mat(96, 128, CV_8UC3, cv::Scalar(1, 2, 3));
    auto m = module(0, 0);
    const double one = 1.0;
    m->SetParam(StereoParams::ComputeOnlyLeftSkyEnable, &one);
    ASSERT_TRUE(m->ProcessFrame(&data));
    // The right view never went through the network.
    EXPECT_EQ(made->calls, 1);
    EXPECT_EQ(linesWith("InferSkies  time ="), 1);
    EXPECT_EQ(data.m_rightSkyMask[0].at<std::uint8_t>(5, 40), data.m_leftSkyMask[0].at<std::uint8_t>(5, 40));
    EXPECT_EQ(data.m_rightSkyMask[0].at<std::uint8_t>(60, 40), data.m_leftSkyMask[0].at<std::uint8_t>(60, 40));
}

// The written sky network, loaded from its folder by the module's own
// factory, on the planes scene (sky band in the top eighth) and on a scene
// without sky.
TEST_F(SkyDetectionTest, TinyModelFindsTheSkyBand) {
    const QuorTesting::TempFolder temp;
    const std::string path = StereoTesting::writeSkyModelFolder(temp.path());
    const cv::Size size(256, 192);
    for (int level = 0; level < 3; ++level)
        data.m_levelSize[level] = cv::Size(size.width >> level, size.height >> level);
    std::vector<StereoTesting::PlaneRegion> regions = StereoTesting::planesScene(size, 1.0f);
    const StereoTesting::SyntheticPair withSky = StereoTesting::renderStereoPair(size, regions);
    // The first region is the sky band; with another seed the layout stays the same but the band
    // no longer looks like sky.
    regions.front().seed = 5;  // the band textured like the ground
    const StereoTesting::SyntheticPair withoutSky = StereoTesting::renderStereoPair(size, regions);

    ORV_SkyDetection_DNN_Module m("Sky_detector", temp.path(), 0, 0, true, SkyDnnEnet);
    EXPECT_EQ(m.modelPath(), path);
    data.m_leftPyramid[0] = withSky.left;
    data.m_rightPyramid[0] = withSky.right;
    ASSERT_TRUE(m.ProcessFrame(&data));
    ASSERT_TRUE(data.m_bSkyMasksValid);
    EXPECT_EQ(data.adjHeaderFloat(AdjHeader::OUTDOOR_SCENE), 1.0f);
    // 192 / 8 = 24 rows of sky. The checks use rows 2 to 20 and 28 onwards, leaving out the soft
    // edge.
    const int band = size.height / 8;
    for (const cv::Mat* mask : {&data.m_leftSkyMask[0], &data.m_rightSkyMask[0]}) {
        ASSERT_EQ(mask->size(), size);
        EXPECT_GT(cv::mean(mask->rowRange(2, band - 3))[0], 200.0);
        EXPECT_LT(cv::mean(mask->rowRange(band + 4, size.height))[0], 10.0);
    }

    // A second record goes through the same module, so the model loaded for the first one is
    // reused and the first record's results stay untouched.
    ORVCommonStereoData ground;
    std::copy(std::begin(data.m_levelSize), std::end(data.m_levelSize), std::begin(ground.m_levelSize));
    ground.m_bKeyFrame = true;
    ground.m_leftPyramid[0] = withoutSky.left;
    ground.m_rightPyramid[0] = withoutSky.right;
    ASSERT_TRUE(m.ProcessFrame(&ground));
    EXPECT_FALSE(ground.m_bSkyMasksValid);
    // A few grains score a little sky, below the mask's least maximum.
    double most = 0.0;
    cv::minMaxIdx(ground.m_leftSkyMask[0], nullptr, &most);
    EXPECT_LT(most, SkyDetection::MIN_MASK_MAXIMUM);
    // Without sky on the left the right view is not examined, and its mask is exactly 0.
    EXPECT_EQ(cv::countNonZero(ground.m_rightSkyMask[0]), 0);
}

// The quantized kind: the same network written under that file name with the
// names "data" and "output_0", loaded through the model manager; without the
// HEXAGON back end the manager loads it on the CPU engine.
TEST_F(SkyDetectionTest, QuantizedModelLoadsThroughTheModelManager) {
    const QuorTesting::TempFolder temp;
    const std::string path = StereoTesting::writeQuantizedSkyModelFolder(temp.path());
    const cv::Size size(256, 192);
    for (int level = 0; level < 3; ++level)
        data.m_levelSize[level] = cv::Size(size.width >> level, size.height >> level);
    const StereoTesting::SyntheticPair withSky =
        StereoTesting::renderStereoPair(size, StereoTesting::planesScene(size, 1.0f));

    // No factory is registered, so the module loads the file itself.
    ORV_SkyDetection_DNN_Module m("Sky_detector", temp.path(), 0, 0, true, SkyDnnQuantized);
    EXPECT_EQ(m.modelPath(), path);
    data.m_leftPyramid[0] = withSky.left;
    data.m_rightPyramid[0] = withSky.right;
    ASSERT_TRUE(m.ProcessFrame(&data));
    EXPECT_EQ(linesWith("Sky-segmentation loaded model backend type = DarIDO"), 1);
    ASSERT_TRUE(data.m_bSkyMasksValid);
    const int band = size.height / 8;
    EXPECT_GT(cv::mean(data.m_leftSkyMask[0].rowRange(2, band - 3))[0], 200.0);
    EXPECT_LT(cv::mean(data.m_leftSkyMask[0].rowRange(band + 4, size.height))[0], 10.0);
}

}  // namespace
}  // namespace ORV_STEREO
