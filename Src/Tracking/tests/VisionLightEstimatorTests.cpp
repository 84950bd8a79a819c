#include "Src/Tracking/Light/VisionLightEstimator.h"

#include <gtest/gtest.h>

#include <thread>

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Light/LightTracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/Light/testing/LightTestModel.h"
#include "testing/base/TempFolder.h"

namespace BV::Tracking::Light {
namespace {

// The light tracker with the vision package's estimator and a synthetic light
// model fills a frame's coefficients and primary direction.
TEST(VisionLightEstimator, FillsTheFramesLightingThroughTheTracker) {
    QuorTesting::TempFolder folder;
    folder.write("light.dnn", OE::Light::Testing::lightModel({{0.0f, 0.2f, -0.2f}, 0.9f, 0.0f, true}));
    TrackingParameters parameters;
    parameters.lightParameters.modelPath = folder.path();
    Tracker tracker(parameters, createVisionLightEstimator);

    ImageObjC image(160, 96, BV::ColorSpace::RGBA, true);
    std::fill(image.data, image.data + image.bytesPerRow * image.height, 90);
    TrackingData data;
    while (!data.lightEstimationData.sphericalHarmonicsAvailable) {
        tracker.track(&image, nullptr, &data, parameters);
        std::this_thread::yield();
    }
    ASSERT_EQ(data.lightEstimationData.sphericalHarmonics.size(), 9u);
    // Diffuse BGR (0.4, 0.6, 0.5) everywhere: only band 0 carries energy.
    EXPECT_NEAR(data.lightEstimationData.sphericalHarmonics[0].y, 0.6f * 0.282095f * 4.0f * 3.14159265f, 0.02f);
    EXPECT_NEAR(data.lightEstimationData.sphericalHarmonics[4].x, 0.0f, 0.02f);
    // A constant light map normalises to 0: no primary direction.
    EXPECT_EQ(data.lightEstimationData.direction, glm::vec3(0.0f));
}

}  // namespace
}  // namespace BV::Tracking::Light
