#include "Src/Tracking/Light/LightTracker.h"

#include <gtest/gtest.h>
#include <opencv2/core/mat.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingRequirements.h"
#include "Src/Tracking/tests/FakePlatformDelegate.h"
#include "testing/engine/LogCapture.h"

namespace BV::Tracking::Light {
namespace {

using Color = BV::ColorSpace;

// What the estimator was given, and what it answers.
struct EstimatorLog {
    int created = 0;
    std::vector<std::string> models;
    std::vector<cv::Mat> frames;
    std::vector<glm::vec3> coefficients;
    glm::vec3 direction{0.0f, 0.0f, 1.0f};
    bool failInit = false;
};

class RecordingEstimator final : public ILightEstimator {
public:
    explicit RecordingEstimator(std::shared_ptr<EstimatorLog> log) : log_(std::move(log)) {}
    void init(const std::string& modelFile) override {
        log_->models.push_back(modelFile);
        if (log_->failInit)
            throw std::runtime_error("not a model");
    }
    void update(const cv::Mat& frame) override { log_->frames.push_back(frame.clone()); }
    std::vector<glm::vec3> getDiffuseSHCoefficients() const override { return log_->coefficients; }
    glm::vec3 getLightPrimaryDirection() const override { return log_->direction; }

private:
    std::shared_ptr<EstimatorLog> log_;
};

EstimatorCreator recordingCreator(const std::shared_ptr<EstimatorLog>& log) {
    return [log] {
        ++log->created;
        return std::make_unique<RecordingEstimator>(log);
    };
}

// Installs an estimator for the trackers the factory makes, and takes it away again.
struct InstalledEstimator {
    explicit InstalledEstimator(const std::shared_ptr<EstimatorLog>& log) {
        setEstimatorCreator(recordingCreator(log));
    }
    ~InstalledEstimator() { setEstimatorCreator(nullptr); }
};

// A frame whose pixel (x, y) holds (x, y, 7) in its first three channels.
ImageObjC frame(int width, int height, Color colorSpace) {
    ImageObjC image(width, height, colorSpace, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = image.data + y * image.bytesPerRow + x * image.bytesPerPixel;
            pixel[0] = static_cast<unsigned char>(x);
            pixel[1] = static_cast<unsigned char>(y);
            pixel[2] = 7;
        }
    return image;
}

std::vector<glm::vec3> nineCoefficients() {
    std::vector<glm::vec3> coefficients;
    for (int i = 0; i < 9; ++i)
        coefficients.emplace_back(0.1f * i, 0.2f * i, 0.3f * i);
    return coefficients;
}

// The light's estimation model sets the folder the tracker loads "light.dnn" from; the
// estimator is made once, and nothing is written until it has coefficients.
TEST(LightTracker, TheLightsModelFolderReachesTheEstimatorOnce) {
    using namespace BV::Diorel;
    auto log = std::make_shared<EstimatorLog>();
    InstalledEstimator installed(log);
    Components::LightSource light;
    light.setEstimationModel(std::make_shared<Primitives::BinAsset>(
        nullptr, std::make_shared<Resources::BinFileProvider>(
                     nullptr, IO::FileInfo("models/light", "/lens/", Diorel::Serialization::FileLocation::ABSOLUTE))));
    TrackingParameters parameters;
    light.updateTrackingParameters(parameters);
    auto tracker = Factory().createTracker(TrackingRequirement::LIGHT, parameters);
    ASSERT_TRUE(tracker) << "the factory knows the light tracker";
    const ImageObjC image = frame(4, 2, Color::RGBA);

    TrackingData first;
    tracker->track(&image, nullptr, &first, parameters);
    EXPECT_EQ(log->created, 1);
    EXPECT_EQ(log->models, std::vector<std::string>{"/lens/models/light/light.dnn"});
    ASSERT_EQ(log->frames.size(), 1u);
    EXPECT_FALSE(first.lightEstimationData.sphericalHarmonicsAvailable) << "no estimate yet";
    EXPECT_FALSE(first.lightEstimationData.directionalAvailable);
    EXPECT_EQ(first.lightEstimationData.direction, glm::vec3(1.0f, 0.0f, 0.0f));

    log->coefficients = nineCoefficients();
    TrackingData second;
    tracker->track(&image, nullptr, &second, parameters);
    EXPECT_TRUE(second.lightEstimationData.sphericalHarmonicsAvailable);
    EXPECT_EQ(second.lightEstimationData.sphericalHarmonics, nineCoefficients());
    EXPECT_TRUE(second.lightEstimationData.directionalAvailable);
    EXPECT_EQ(second.lightEstimationData.direction, glm::vec3(0.0f, 0.0f, 1.0f));

    // Another folder loads nothing new; no folder stops the estimation.
    parameters.lightParameters->modelPath = "/elsewhere";
    tracker->track(&image, nullptr, &second, parameters);
    EXPECT_EQ(log->created, 1);
    EXPECT_EQ(log->models.size(), 1u);
    EXPECT_EQ(log->frames.size(), 3u);
    parameters.lightParameters->modelPath.clear();
    TrackingData idle;
    tracker->track(&image, nullptr, &idle, parameters);
    EXPECT_EQ(log->frames.size(), 3u);
    EXPECT_FALSE(idle.lightEstimationData.sphericalHarmonicsAvailable);
}

TEST(LightTracker, FramesReachTheEstimatorAsBgrAtTheirOwnSize) {
    auto log = std::make_shared<EstimatorLog>();
    Tracker tracker(TrackingParameters{}, recordingCreator(log));
    TrackingParameters parameters;
    parameters.lightParameters->modelPath = "/lens/light";
    TrackingData data;
    const ImageObjC rgba = frame(4, 2, Color::RGBA);
    tracker.track(&rgba, nullptr, &data, parameters);
    const ImageObjC bgra = frame(4, 2, Color::BGRA);
    tracker.track(&bgra, nullptr, &data, parameters);
    // A quarter turn keeps the frame's own width and height.
    data.cameraInfo.setInputTransform(RectTransform(1));
    const ImageObjC turned = frame(8, 4, Color::RGBA);
    tracker.track(&turned, nullptr, &data, parameters);

    ASSERT_EQ(log->frames.size(), 3u);
    for (const cv::Mat& bgr : log->frames)
        EXPECT_EQ(bgr.type(), CV_8UC3);
    EXPECT_EQ(log->frames[0].cols, 4);
    EXPECT_EQ(log->frames[0].rows, 2);
    EXPECT_EQ(log->frames[0].at<cv::Vec3b>(1, 3), cv::Vec3b(7, 1, 3)) << "red last";
    EXPECT_EQ(log->frames[1].at<cv::Vec3b>(1, 3), cv::Vec3b(3, 1, 7)) << "a BGRA frame keeps its order";
    EXPECT_EQ(log->frames[2].cols, 8);
    EXPECT_EQ(log->frames[2].rows, 4);

    const ImageObjC rgb = frame(4, 2, Color::RGB);
    EXPECT_THROW(tracker.track(&rgb, nullptr, &data, parameters), BV::Exception) << "no converter to RGBA";
    EXPECT_EQ(log->frames.size(), 3u);
}

// The conversion comes before the estimator: a first frame no converter takes
// fails without making the estimator or loading its model.
TEST(LightTracker, AFrameWithoutAConverterLoadsNoModel) {
    auto log = std::make_shared<EstimatorLog>();
    Tracker tracker(TrackingParameters{}, recordingCreator(log));
    TrackingParameters parameters;
    parameters.lightParameters->modelPath = "/lens/light";
    TrackingData data;
    tracker.track(nullptr, nullptr, &data, parameters);  // no frame: nothing to do
    const ImageObjC rgb = frame(4, 2, Color::RGB);
    EXPECT_THROW(tracker.track(&rgb, nullptr, &data, parameters), BV::Exception);
    EXPECT_EQ(log->created, 0);
    EXPECT_TRUE(log->models.empty());
    const ImageObjC rgba = frame(4, 2, Color::RGBA);
    tracker.track(&rgba, nullptr, &data, parameters);
    EXPECT_EQ(log->created, 1);
    EXPECT_EQ(log->models, std::vector<std::string>{"/lens/light/light.dnn"});
}

TEST(LightTracker, AModelThatFailsToLoadIsNotTriedAgainAndNoEstimatorEstimatesNothing) {
    auto log = std::make_shared<EstimatorLog>();
    log->failInit = true;
    log->coefficients = nineCoefficients();
    Tracker tracker(TrackingParameters{}, recordingCreator(log));
    TrackingParameters parameters;
    parameters.lightParameters->modelPath = "/lens/light";
    TrackingData data;
    const ImageObjC image = frame(4, 2, Color::RGBA);
    EXPECT_THROW(tracker.track(&image, nullptr, &data, parameters), std::runtime_error);
    EXPECT_NO_THROW(tracker.track(&image, nullptr, &data, parameters));
    EXPECT_EQ(log->created, 1);
    EXPECT_EQ(log->models.size(), 1u);
    EXPECT_TRUE(log->frames.empty());
    EXPECT_FALSE(data.lightEstimationData.sphericalHarmonicsAvailable);

    Tracker withoutEstimator(TrackingParameters{}, nullptr);
    BV::Testing::LogCapture quiet;
    EXPECT_NO_THROW(withoutEstimator.track(&image, nullptr, &data, parameters));
    EXPECT_FALSE(data.lightEstimationData.sphericalHarmonicsAvailable);
    EXPECT_TRUE(quiet.lines().empty());
}

// A host that supports the light requirement estimates in its place: started,
// handed every frame and ended through the delegate, the own estimator never made.
// A host that does not leaves the frames to the own estimator.
TEST(LightTracker, APlatformThatSupportsLightTakesThePlaceOfTheEstimator) {
    constexpr std::uint32_t LIGHT = TrackingRequirement::LIGHT;
    auto log = std::make_shared<EstimatorLog>();
    log->coefficients = nineCoefficients();
    auto platform = std::make_shared<Testing::FakePlatformDelegate>();
    platform->supported = {LIGHT};
    platform->fill = [](TrackingData& data) {
        data.lightEstimationData.directionalAvailable = true;
        data.lightEstimationData.direction = glm::vec3(0, -1, 0);
    };
    TrackingParameters parameters;
    parameters.lightParameters->modelPath = "/lens/light";
    const ImageObjC image = frame(4, 2, Color::RGBA);
    {
        Tracker tracker(TrackingParameters{}, recordingCreator(log));
        tracker.startTracking();  // no delegate yet: nothing to start
        tracker.setPlatformTrackingDelegate(platform);
        tracker.startTracking();
        TrackingData data;
        tracker.track(&image, nullptr, &data, parameters);
        tracker.track(&image, nullptr, &data, parameters);
        EXPECT_EQ(data.lightEstimationData.direction, glm::vec3(0, -1, 0));
        EXPECT_FALSE(data.lightEstimationData.sphericalHarmonicsAvailable);
        EXPECT_EQ(log->created, 0);
        tracker.endTracking();
        EXPECT_EQ(platform->starts[LIGHT], 1);
        EXPECT_EQ(platform->frames[LIGHT], 2);
        EXPECT_EQ(platform->ends[LIGHT], 1);
    }
    EXPECT_EQ(platform->ends[LIGHT], 2) << "the tracker ends the platform path as it goes";

    platform->supported.clear();
    Tracker tracker(TrackingParameters{}, recordingCreator(log));
    tracker.setPlatformTrackingDelegate(platform);
    TrackingData data;
    tracker.track(&image, nullptr, &data, parameters);
    EXPECT_EQ(platform->frames[LIGHT], 2);
    EXPECT_EQ(log->created, 1);
    EXPECT_TRUE(data.lightEstimationData.sphericalHarmonicsAvailable);
    EXPECT_EQ(data.lightEstimationData.sphericalHarmonics, nineCoefficients());
}

}  // namespace
}  // namespace BV::Tracking::Light
