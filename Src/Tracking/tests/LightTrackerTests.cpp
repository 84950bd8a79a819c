#include "Src/Tracking/Light/LightTracker.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "lns/ZFileSystem.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "Src/Common/ExceptionBase.h"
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
#include "src/OE/Light/testing/LightTestModel.h"
#include "testing/base/TempFolder.h"

namespace BV::Tracking::Light {
namespace {

using Color = BV::ColorSpace;
using OE::Light::Testing::lightModel;

// Diffuse BGR (0.4, 0.6, 0.5) everywhere, and a constant light map: no primary direction.
const OE::Light::Testing::LightModel CONSTANT{{0.0f, 0.2f, -0.2f}, 0.9f, 0.0f, true};
// The light map follows the red channel of the frame's upper half.
const OE::Light::Testing::LightModel RED_LIGHT{{0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, true};
const float CONSTANT_BAND_0_GREEN = 0.6f * 0.282095f * 4.0f * 3.14159265f;

// A folder holding "light.dnn" made from `model`.
struct ModelFolder {
    explicit ModelFolder(const OE::Light::Testing::LightModel& model) { folder.write("light.dnn", lightModel(model)); }
    QuorTesting::TempFolder folder;
};

// A dark frame with a square of (first, second, third) bytes in the first three channels.
ImageObjC frame(int width, int height, Color colorSpace, cv::Vec3b square = {}, cv::Rect at = {}) {
    ImageObjC image(width, height, colorSpace, true);
    cv::Mat pixels(height, width, CV_8UC4, image.data, image.bytesPerRow);
    pixels.setTo(cv::Scalar(0, 0, 0, 255));
    pixels(at).setTo(cv::Scalar(square[0], square[1], square[2], 255));
    return image;
}

ImageObjC greyFrame() {
    ImageObjC image(160, 96, Color::RGBA, true);
    std::fill(image.data, image.data + image.bytesPerRow * image.height, 90);
    return image;
}

// Frames until the system has published its first estimate (it predicts on a worker).
void trackUntilEstimated(Tracker& tracker, const ImageObjC& image, TrackingData& data,
                         const TrackingParameters& parameters) {
    for (int i = 0; i < 20000 && !data.lightEstimationData.sphericalHarmonicsAvailable; ++i) {
        tracker.track(&image, nullptr, &data, parameters);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(data.lightEstimationData.sphericalHarmonicsAvailable) << "no estimate came";
}

TrackingParameters withModel(const std::string& folder) {
    TrackingParameters parameters;
    parameters.lightParameters->modelPath = folder;
    return parameters;
}

// The light's estimation model sets the folder the tracker loads "light.dnn" from; the
// system is made once, and nothing is written until it has coefficients.
TEST(LightTracker, TheLightsModelFolderIsLoadedOnceAndItsEstimateFillsTheFrame) {
    using namespace BV::Diorel;
    QuorTesting::TempFolder lens;
    lens.write("models/light/light.dnn", lightModel(CONSTANT));
    Components::LightSource light;
    light.setEstimationModel(std::make_shared<Primitives::BinAsset>(
        nullptr,
        std::make_shared<Resources::BinFileProvider>(
            nullptr, IO::FileInfo("models/light", lens.path() + "/", Diorel::Serialization::FileLocation::ABSOLUTE))));
    TrackingParameters parameters;
    light.updateTrackingParameters(parameters);
    ASSERT_EQ(parameters.lightParameters->modelPath, lens.file("models/light"));
    auto tracker = Factory().createTracker(TrackingRequirement::LIGHT, parameters);
    ASSERT_TRUE(tracker) << "the factory knows the light tracker";
    const ImageObjC image = greyFrame();

    // Until the system's first estimate nothing is written; then both flags are set.
    TrackingData first;
    tracker->track(&image, nullptr, &first, parameters);
    EXPECT_EQ(first.lightEstimationData.sphericalHarmonicsAvailable, first.lightEstimationData.directionalAvailable);
    if (!first.lightEstimationData.sphericalHarmonicsAvailable) {
        EXPECT_EQ(first.lightEstimationData.direction, glm::vec3(1.0f, 0.0f, 0.0f));
    }

    TrackingData data;
    trackUntilEstimated(static_cast<Tracker&>(*tracker), image, data, parameters);
    const LightEstimationData& estimate = data.lightEstimationData;
    ASSERT_EQ(estimate.sphericalHarmonics.size(), 9u);
    // Only band 0 carries the constant diffuse colour.
    EXPECT_NEAR(estimate.sphericalHarmonics[0].y, CONSTANT_BAND_0_GREEN, 0.02f);
    EXPECT_NEAR(estimate.sphericalHarmonics[4].x, 0.0f, 0.02f);
    EXPECT_TRUE(estimate.directionalAvailable);
    EXPECT_EQ(estimate.direction, glm::vec3(0.0f)) << "a constant light map has no primary direction";

    // Another folder, one without a model, loads nothing new: the first system goes on.
    parameters.lightParameters->modelPath = lens.file("elsewhere");
    TrackingData moved;
    EXPECT_NO_THROW(trackUntilEstimated(static_cast<Tracker&>(*tracker), image, moved, parameters));
    EXPECT_NEAR(moved.lightEstimationData.sphericalHarmonics[0].y, CONSTANT_BAND_0_GREEN, 0.02f);
    // No folder stops the estimation.
    parameters.lightParameters->modelPath.clear();
    TrackingData idle;
    tracker->track(&image, nullptr, &idle, parameters);
    EXPECT_FALSE(idle.lightEstimationData.sphericalHarmonicsAvailable);
}

// The system is given the frame upright in blue-green-red: a red square lights the
// frame in either byte order, a blue one does not, and a quarter turn moves the light.
TEST(LightTracker, FramesReachTheSystemUprightInBlueGreenRed) {
    ModelFolder model(RED_LIGHT);
    const TrackingParameters parameters = withModel(model.folder.path());
    const cv::Rect upperLeft(20, 8, 16, 12);
    const auto directionOf = [&](const ImageObjC& image, RectTransform transform = RectTransform{}) {
        Tracker tracker(TrackingParameters{});
        TrackingData data;
        data.cameraInfo.setInputTransform(transform);
        trackUntilEstimated(tracker, image, data, parameters);
        return data.lightEstimationData.direction;
    };
    const glm::vec3 rgba = directionOf(frame(160, 96, Color::RGBA, {255, 0, 0}, upperLeft));
    EXPECT_NEAR(glm::length(rgba), 1.0f, 1e-3f) << "the red square is a light";
    const glm::vec3 bgra = directionOf(frame(160, 96, Color::BGRA, {0, 0, 255}, upperLeft));
    EXPECT_NEAR(glm::dot(rgba, bgra), 1.0f, 1e-3f) << "the same light in the other byte order";
    EXPECT_EQ(directionOf(frame(160, 96, Color::RGBA, {0, 0, 255}, upperLeft)), glm::vec3(0.0f))
        << "a blue square is no light";
    const glm::vec3 turned = directionOf(frame(160, 96, Color::RGBA, {255, 0, 0}, upperLeft), RectTransform(1));
    EXPECT_NEAR(glm::length(turned), 1.0f, 1e-3f);
    EXPECT_LT(glm::dot(rgba, turned), 0.9f) << "the quarter turn moved the light";
}

// The conversion comes before the system: a first frame no converter takes fails
// with its own error, without loading the model.
TEST(LightTracker, AFrameWithoutAConverterLoadsNoModel) {
    QuorTesting::TempFolder empty;  // no "light.dnn": loading it throws
    Tracker tracker(TrackingParameters{});
    const TrackingParameters parameters = withModel(empty.path());
    TrackingData data;
    tracker.track(nullptr, nullptr, &data, parameters);  // no frame: nothing to do
    const ImageObjC rgb(4, 2, Color::RGB, true);
    try {
        tracker.track(&rgb, nullptr, &data, parameters);
        FAIL() << "an RGB frame has no converter to RGBA";
    } catch (const BV::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("No converter"), std::string::npos) << error.what();
    }
    const ImageObjC rgba = greyFrame();
    EXPECT_ANY_THROW(tracker.track(&rgba, nullptr, &data, parameters)) << "the model is first loaded now";
}

// A model that fails to load throws once; the system stays without a model and
// estimates nothing.
TEST(LightTracker, AModelThatFailsToLoadIsNotTriedAgain) {
    QuorTesting::TempFolder broken;
    broken.write("light.dnn", "not a network");
    Tracker tracker(TrackingParameters{});
    const TrackingParameters parameters = withModel(broken.path());
    const ImageObjC image = greyFrame();
    TrackingData data;
    EXPECT_ANY_THROW(tracker.track(&image, nullptr, &data, parameters));
    broken.write("light.dnn", lightModel(CONSTANT));  // a good model now: still not read
    for (int i = 0; i < 50; ++i) {
        EXPECT_NO_THROW(tracker.track(&image, nullptr, &data, parameters));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(data.lightEstimationData.sphericalHarmonicsAvailable);
    EXPECT_FALSE(data.lightEstimationData.directionalAvailable);
}

// A lens carries its light model inside its archive; the system opens it there.
TEST(LightTracker, ReadsTheModelFromALensArchive) {
    QuorTesting::TempFolder folder;
    const LNSTest::Bytes archive =
        LNSTest::ArchiveBuilder::mergedArchive(0, {{"models/light.dnn", lightModel(CONSTANT)}}).build();
    const std::string lens = folder.write("lens.lns", std::string(archive.begin(), archive.end()));
    // Open while the lens is loaded, as the engine keeps it.
    const auto accessor = ZFileSystem::getFileSystem()->openArchive("lns://" + lens + "@@");
    ASSERT_TRUE(accessor);
    Tracker tracker(TrackingParameters{});
    TrackingData data;
    trackUntilEstimated(tracker, greyFrame(), data, withModel("lns://" + lens + "@@models"));
    EXPECT_NEAR(data.lightEstimationData.sphericalHarmonics[0].y, CONSTANT_BAND_0_GREEN, 0.02f);
}

// A host that supports the light requirement estimates in its place: started,
// handed every frame and ended through the delegate, the own system never made.
// A host that does not leaves the frames to the own system.
TEST(LightTracker, APlatformThatSupportsLightTakesThePlaceOfTheSystem) {
    constexpr std::uint32_t LIGHT = TrackingRequirement::LIGHT;
    auto platform = std::make_shared<Testing::FakePlatformDelegate>();
    platform->supported = {LIGHT};
    platform->fill = [](TrackingData& data) {
        data.lightEstimationData.directionalAvailable = true;
        data.lightEstimationData.direction = glm::vec3(0, -1, 0);
    };
    // A folder without a model: the own system would throw on its first frame.
    QuorTesting::TempFolder empty;
    const ImageObjC image = greyFrame();
    {
        Tracker tracker(TrackingParameters{});
        tracker.startTracking();  // no delegate yet: nothing to start
        tracker.setPlatformTrackingDelegate(platform);
        tracker.startTracking();
        TrackingData data;
        EXPECT_NO_THROW(tracker.track(&image, nullptr, &data, withModel(empty.path())));
        EXPECT_NO_THROW(tracker.track(&image, nullptr, &data, withModel(empty.path())));
        EXPECT_EQ(data.lightEstimationData.direction, glm::vec3(0, -1, 0));
        EXPECT_FALSE(data.lightEstimationData.sphericalHarmonicsAvailable);
        // The platform's path comes first: a frame without a picture is the platform's too.
        EXPECT_NO_THROW(tracker.track(nullptr, nullptr, &data, withModel(empty.path())));
        tracker.endTracking();
        EXPECT_EQ(platform->starts[LIGHT], 1);
        EXPECT_EQ(platform->frames[LIGHT], 3);
        EXPECT_EQ(platform->ends[LIGHT], 1);
    }
    EXPECT_EQ(platform->ends[LIGHT], 2) << "the tracker ends the platform path as it goes";

    platform->supported.clear();
    ModelFolder model(CONSTANT);
    Tracker tracker(TrackingParameters{});
    tracker.setPlatformTrackingDelegate(platform);
    TrackingData data;
    trackUntilEstimated(tracker, image, data, withModel(model.folder.path()));
    EXPECT_EQ(platform->frames[LIGHT], 3);
    EXPECT_NEAR(data.lightEstimationData.sphericalHarmonics[0].y, CONSTANT_BAND_0_GREEN, 0.02f);
}

}  // namespace
}  // namespace BV::Tracking::Light
