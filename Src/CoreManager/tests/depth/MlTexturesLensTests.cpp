// A lens showing machine-learning textures side by side, run through the engine's frame
// call: the segmentation mask of the camera picture (a photo with a face) computed by the
// engine's segmentation system with the tiny colour-class test network, the depth of a
// rendered stereo pair handed to the trackers as a stereo camera's, and the lens's copy of the
// photo with its face restyled by the tiny inverting effect network. The first two thirds of
// the output are compared pixel by pixel with what the trackers handed the frame's tracking
// data, the last with the photo and its inversion. A lens whose own segmentation network
// lacks some output channels its labels read still loads and gives the masks of the others.

#include <epoxy/gl.h>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Utils.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/CoreManager/tests/depth/StereoFeed.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshPipeline.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "lns/ZFileSystem.h"
#include "src/OE/NeuralEffect/testing/EffectTestModels.h"
#include "src/OE/cnn-segmentation/testing/SegmentationTestModel.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/SkyTestModel.h"
#include "testing/stereo/StereoPairs.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace BV {
namespace {

constexpr const char* PHOTO = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int THIRD = WIDTH / 3;
constexpr int MAX_FRAMES = 12;
constexpr int MAX_LOAD_FRAMES = 600;
// The small board rig of the stereo test calibration.
constexpr float NEAR_CM = 150.0f;
constexpr float FAR_CM = 400.0f;
constexpr float SHOWN_FAR_CM = 500.0f;
constexpr const char* MASK = "sky";
constexpr int EFFECT_SIDE = 64;

// The output's RGB pixels, top row first.
cv::Mat readBack(const TextureWithTransformPtr& texture) {
    auto* gl = dynamic_cast<Graphics::IGLTexture*>(texture ? texture->texture.get() : nullptr);
    EXPECT_NE(gl, nullptr);
    if (!gl)
        return {};
    std::vector<std::uint8_t> bytes = BV::Testing::readGLOutputRGBA(
        gl->getTextureID(), static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()), texture->transform);
    const cv::Mat rgba(static_cast<int>(gl->getHeight()), static_cast<int>(gl->getWidth()), CV_8UC4, bytes.data());
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    return rgb;
}

// The tracking data's mask and depth, copied: the matrices outlive the frame.
struct TexturesSeen : TrackingDataConsumer {
    void onTrackingData(TrackingData* data) override {
        if (!data)
            return;
        if (data->depthTrackerData && data->depthTrackerData->leftDepth.depthImage.data) {
            const auto& left = data->depthTrackerData->leftDepth;
            left.depthImage.convertTo(depthCentimetres, CV_32F, left.depthScale);
        }
        if (data->segmentationTrackerData)
            for (const auto& [system, masks] : data->segmentationTrackerData->segmentedMasks)
                if (auto found = masks.find(MASK); found != masks.end() && found->second.image) {
                    const ImageBase& image = *found->second.image;
                    cv::Mat(image.height, image.width, CV_8UC1, image.data, image.bytesPerRow).copyTo(mask);
                }
    }
    cv::Mat depthCentimetres;
    cv::Mat mask;
};

// The mean and largest absolute difference of `shown` against `expected` resized to it,
// away from a border of `margin` pixels where sampling positions differ.
std::pair<double, double> difference(const cv::Mat& shown, const cv::Mat& expected, int margin) {
    cv::Mat resized, diff;
    cv::resize(expected, resized, shown.size(), 0, 0, cv::INTER_LINEAR);
    cv::absdiff(shown, resized, diff);
    const cv::Mat inner = diff(cv::Rect(margin, margin, diff.cols - 2 * margin, diff.rows - 2 * margin));
    double largest = 0.0;
    cv::minMaxLoc(inner, nullptr, &largest);
    return {cv::mean(inner)[0], largest};
}

// The shares of `shown` close to `photo` (resized to it) or to its inversion, and of those
// only close to the inversion, with where those lie on average (in `shown`'s pixels).
struct FaceShares {
    double either = 0.0;
    double inverted = 0.0;
    cv::Point2d invertedCentre{-1.0, -1.0};
};
FaceShares faceShares(const cv::Mat& shown, const cv::Mat& photo) {
    cv::Mat plain, inverted, plainDiff, invertedDiff;
    cv::resize(photo, plain, shown.size(), 0, 0, cv::INTER_LINEAR);
    cv::subtract(cv::Scalar::all(255), plain, inverted);
    cv::absdiff(shown, plain, plainDiff);
    cv::absdiff(shown, inverted, invertedDiff);
    int either = 0, invertedOnly = 0;
    cv::Point2d sum(0.0, 0.0);
    for (int y = 0; y < shown.rows; ++y)
        for (int x = 0; x < shown.cols; ++x) {
            const cv::Vec3b p = plainDiff.at<cv::Vec3b>(y, x), i = invertedDiff.at<cv::Vec3b>(y, x);
            const int toPlain = std::max({p[0], p[1], p[2]}), toInverted = std::max({i[0], i[1], i[2]});
            either += std::min(toPlain, toInverted) <= 24;
            if (toInverted <= 24 && toPlain > 64) {
                ++invertedOnly;
                sum += cv::Point2d(x, y);
            }
        }
    const double total = static_cast<double>(shown.total());
    return {either / total, invertedOnly / total, invertedOnly ? sum / invertedOnly : cv::Point2d(-1.0, -1.0)};
}

TEST(MlTexturesLensTest, SegmentationDepthAndNeuralFaceThirdsMatchTheirReferences) {
    if (!Testing::GLTestContext::available())
        GTEST_SKIP() << "no headless OpenGL context on this machine";
    if (!std::filesystem::exists(PHOTO))
        GTEST_SKIP() << PHOTO << " (opencv-doc) is not installed";
    // The face effect's tracker keeps the fitted landmark models: on the picture at its own
    // 548 × 342 the platform detector's box is about twice the face and a face width to its
    // right, which the trained face mesh rightly refuses while the fitted cascade follows it.
    Tracking::Face::FaceMeshPipeline::setTrainedLandmarksAllowed(false);
    struct Restore {
        ~Restore() { Tracking::Face::FaceMeshPipeline::setTrainedLandmarksAllowed(true); }
    } restore;
    QuorTesting::TempFolder folder;
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    Diorel::Infrastructure::SceneLensMlTextures textures;
    textures.aspect = float(WIDTH) / float(HEIGHT);
    textures.farCentimetres = SHOWN_FAR_CM;
    textures.maskName = MASK;
    cv::Mat photo = cv::imread(PHOTO, cv::IMREAD_COLOR), photoRgba;
    ASSERT_FALSE(photo.empty());
    cv::cvtColor(photo, photoRgba, cv::COLOR_BGR2RGBA);
    textures.facePicture.assign(photoRgba.data, photoRgba.data + photoRgba.total() * 4);
    textures.facePictureSize = {photo.cols, photo.rows};
    textures.faceEffectFiles = {
        {"config.json", R"({"inputLayer": "image", "outputLayer": "out", "textureSize": [64, 64], "targetSize": 64,
                  "stitchingType": "none"})"},
        {"model.pb", OE::NeuralEffect::Testing::effectTestModel(
                         {.weight = -1.0f, .bias = 255.0f, .width = EFFECT_SIDE, .height = EFFECT_SIDE})}};
    textures.segmentationModelFiles = {
        {"config.json", R"({"label_file": "labels.json", "model_file": "net.dnn", "model_name": "colours",
        "image_mean": [127, 127, 127], "image_scale": 1.0, "crop_point": [4, 4], "input_size_factor": 8,
        "model_input_size_sync_ios": [96, 96, 96, 96], "model_input_size_async_ios": [96, 96, 96, 96]})"},
        {"labels.json", R"({"background": 0, "hair": 1, "face": 2, "sky": 3})"},
        {"net.dnn", seg::testing::segmentationTestModel("data", "prob")}};
    description.mlTextures = textures;

    const Tracking::Depth::Stereo::Params rig = StereoFeed::writeRig(folder);

    // The nearer plane fills the left half, the farther one the right half.
    StereoTesting::PlaneRegion nearPlane, farPlane;
    nearPlane.area = cv::Rect(0, 0, WIDTH / 2, HEIGHT);
    nearPlane.disparity = StereoFeed::disparityAt(NEAR_CM);
    nearPlane.seed = 3;
    farPlane.area = cv::Rect(WIDTH / 2, 0, WIDTH / 2, HEIGHT);
    farPlane.disparity = StereoFeed::disparityAt(FAR_CM);
    farPlane.seed = 5;
    const StereoTesting::SyntheticPair pair = StereoTesting::renderStereoPair({WIDTH, HEIGHT}, {nearPlane, farPlane});
    cv::Mat photoSized, cameraRgba;
    cv::resize(photo, photoSized, cv::Size(WIDTH, HEIGHT), 0, 0, cv::INTER_AREA);
    cv::cvtColor(photoSized, cameraRgba, cv::COLOR_BGR2RGBA);
    const ImageObjC camera(cameraRgba.data, WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA,
                           ImageBase::doNothingDeallocator);
    const auto config = std::make_shared<ImageProcessingConfig>(
        CameraInfo(CameraType::Back, StereoFeed::FOCAL_PIXELS, {WIDTH, HEIGHT}, RectTransform(0)));

    auto host = std::make_unique<Testing::GLTestContext>();
    auto core = std::make_unique<CoreManager>(host->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    // Written once the facade's segmentation service is in: choosing the mask reads the model's labels.
    const std::string archive = folder.path() + "/ml.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder.path() + "/ml", archive);
    auto stereo = StereoFeed::StereoInput::attach(*core, StereoFeed::stackedPairTexture(pair), rig);
    auto seen = std::make_shared<TexturesSeen>();
    core->addTrackingDataConsumer(seen);
    auto descriptor = std::make_shared<ComplexEffectDescriptor>();
    descriptor->id = "ml";
    descriptor->path = ZFileSystem::adoptPath(archive);
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    core->useComplexEffect(descriptor);

    double seconds = 0.0;
    for (int frame = 0; frame < MAX_FRAMES && (seen->depthCentimetres.empty() || seen->mask.empty()); ++frame) {
        seconds += 1.0 / 30.0;
        core->processFrameToTexture(&camera, Timestamp{seconds, true}, false, config);
    }
    ASSERT_FALSE(seen->mask.empty()) << "no segmentation mask after " << MAX_FRAMES << " frames";
    ASSERT_FALSE(seen->depthCentimetres.empty()) << "no depth after " << MAX_FRAMES << " frames";
    // One more frame: the lens shows the textures of the frame tracked before it draws; the
    // restyled face shows once its script's callbacks ran (the third is the red clear colour before).
    cv::Mat colour;
    const auto restyledShown = [&] {
        const cv::Vec3b centre = colour.at<cv::Vec3b>(HEIGHT / 2, 5 * WIDTH / 6);
        return !(centre[0] == 255 && centre[1] == 0 && centre[2] == 0);
    };
    for (int frame = 0; frame < MAX_FRAMES && (colour.empty() || !restyledShown()); ++frame) {
        seconds += 1.0 / 30.0;
        colour = readBack(core->processFrameToTexture(&camera, Timestamp{seconds, true}, false, config).firstTexture);
        ASSERT_EQ(colour.size(), cv::Size(WIDTH, HEIGHT));
    }
    cv::Mat shown;
    cv::extractChannel(colour, shown, 1);

    // The photo's strongly red parts are "sky" to the test network: the mask is neither empty nor full.
    const double redShare = cv::countNonZero(seen->mask > 127) / double(seen->mask.total());
    EXPECT_GT(redShare, 0.02);
    EXPECT_LT(redShare, 0.98);
    const auto [maskMean, maskLargest] = difference(shown.colRange(0, THIRD), seen->mask, 4);
    // Measured on llvmpipe: mean 1.5, largest 27 (mask edges, sampled linearly from 128 x 96);
    // upside down the mean is 56.
    EXPECT_LT(maskMean, 3.0);
    EXPECT_LT(maskLargest, 48.0);

    cv::Mat depthLevels;
    seen->depthCentimetres.convertTo(depthLevels, CV_8U, 255.0 / SHOWN_FAR_CM);
    const auto [depthMean, depthLargest] = difference(shown.colRange(THIRD, 2 * THIRD), depthLevels, 4);
    // Measured: mean 0.7, largest 52 at the step between the planes.
    EXPECT_LT(depthMean, 2.5);
    EXPECT_LT(depthLargest, 80.0);
    // The reference itself holds both planes, the nearer on the left.
    const cv::Rect middleRows(0, depthLevels.rows / 4, depthLevels.cols / 4, depthLevels.rows / 2);
    EXPECT_NEAR(cv::mean(depthLevels(middleRows + cv::Point(depthLevels.cols / 8, 0)))[0],
                255.0 * NEAR_CM / SHOWN_FAR_CM, 20.0);
    EXPECT_NEAR(cv::mean(depthLevels(middleRows + cv::Point(5 * depthLevels.cols / 8, 0)))[0],
                255.0 * FAR_CM / SHOWN_FAR_CM, 20.0);

    // The restyled photo: every pixel is the photo's or, on the face, its inversion.
    ASSERT_TRUE(restyledShown()) << "the restyled face never showed";
    cv::Mat photoRgb;
    cv::cvtColor(photo, photoRgb, cv::COLOR_BGR2RGB);
    const cv::Mat face = colour.colRange(2 * THIRD, 3 * THIRD);
    const FaceShares shares = faceShares(face, photoRgb);
    cv::Mat upsideDown;
    cv::flip(photoRgb, upsideDown, 0);
    const FaceShares flipped = faceShares(face, upsideDown);
    // Measured: 0.91 of the pixels are the photo or its inversion (the effect's 64 x 64 output
    // blurs the face's detail), 0.012 only its inversion; against the photo upside down 0.10.
    EXPECT_GT(shares.either, 0.85);
    EXPECT_GT(shares.inverted, 0.006);
    EXPECT_LT(flipped.either, 0.5);
    // The inversion lies on the face (the frontal cascade's [227, 94, 38 x 38] in the photo, grown
    // by a quarter on every side), not on the box of hair and shoulder beside it.
    const cv::Point2d invertedAt(shares.invertedCentre.x * photo.cols / face.cols,
                                 shares.invertedCentre.y * photo.rows / face.rows);
    EXPECT_TRUE(cv::Rect2d(227.0 - 9.5, 94.0 - 9.5, 57.0, 57.0).contains(invertedAt)) << invertedAt;
    stereo.reset();
    core.reset();
}

// The models folder's person segmentation network in a lens of its own whose labels read
// three channels of its one: it loads, and the lens gets its person masks (a label past the
// output would read as an all-zero mask).
TEST(MlTexturesLensTest, ANetworkWithFewerChannelsThanItsLabelsReadStillGivesItsMasks) {
    if (!Testing::GLTestContext::available())
        GTEST_SKIP() << "no headless OpenGL context on this machine";
    const std::string network = Utils::getModelsPath() + "engine/selfie.dnn";
    if (!std::filesystem::exists(network))
        GTEST_SKIP() << "no " << network << " (tools/fetch-models.sh, tools/convert-models.sh)";
    QuorTesting::TempFolder folder;
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    Diorel::Infrastructure::SceneLensMlTextures textures;
    textures.aspect = float(WIDTH) / float(HEIGHT);
    textures.maskName = "person";
    textures.segmentationModelFiles = {
        {"config.json", R"({"label_file": "labels.json", "model_file": "net.dnn", "output_names": ["activation_10"],
        "image_mean": [0, 0, 0], "image_scale": 0.00392156862745098, "crop_point": [0, 0], "input_size_factor": 32,
        "model_input_size_sync_ios": [256, 256, 256, 256], "model_input_size_async_ios": [256, 256, 256, 256]})"},
        {"labels.json", R"({"labels": {"person": 0, "sky": 2}})"},
        {"net.dnn", QuorTesting::TempFolder::read(network)}};
    description.mlTextures = textures;
    cv::Mat photo = cv::imread(PHOTO, cv::IMREAD_COLOR), photoSized, cameraRgba;
    if (photo.empty())
        GTEST_SKIP() << PHOTO << " (opencv-doc) is not installed";
    cv::resize(photo, photoSized, cv::Size(WIDTH, HEIGHT), 0, 0, cv::INTER_AREA);
    cv::cvtColor(photoSized, cameraRgba, cv::COLOR_BGR2RGBA);
    const ImageObjC camera(cameraRgba.data, WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA,
                           ImageBase::doNothingDeallocator);
    const auto config = std::make_shared<ImageProcessingConfig>(
        CameraInfo(CameraType::Back, StereoFeed::FOCAL_PIXELS, {WIDTH, HEIGHT}, RectTransform(0)));

    Testing::LogCapture log;
    auto host = std::make_unique<Testing::GLTestContext>();
    auto core = std::make_unique<CoreManager>(host->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    const std::string archive = folder.path() + "/channels.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder.path() + "/channels", archive);
    struct AnyMaskSeen : TrackingDataConsumer {
        void onTrackingData(TrackingData* data) override {
            if (data && data->segmentationTrackerData)
                for (const auto& [system, masks] : data->segmentationTrackerData->segmentedMasks)
                    for (const auto& [label, mask] : masks)
                        any = any || (mask.image && mask.image->hasData());
        }
        bool any = false;
    };
    auto seen = std::make_shared<AnyMaskSeen>();
    core->addTrackingDataConsumer(seen);
    auto descriptor = std::make_shared<ComplexEffectDescriptor>();
    descriptor->id = "channels";
    descriptor->path = ZFileSystem::adoptPath(archive);
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    core->useComplexEffect(descriptor);
    double seconds = 0.0;
    cv::Mat colour;
    // The system loads on a worker: frames until its first mask.
    for (int frame = 0; frame < MAX_LOAD_FRAMES && !seen->any; ++frame) {
        seconds += 1.0 / 30.0;
        colour = readBack(core->processFrameToTexture(&camera, Timestamp{seconds, true}, false, config).firstTexture);
    }
    ASSERT_EQ(colour.size(), cv::Size(WIDTH, HEIGHT));
    EXPECT_TRUE(seen->any) << "the network's masks never came";
    EXPECT_EQ(log.count("refused"), 0u);
    core.reset();
}

}  // namespace
}  // namespace BV
