#include "Src/Tracking/Light/VisionLightEstimator.h"

#include <gtest/gtest.h>

#include <thread>

#include "lns/ZFileSystem.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Light/LightTracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/Light/testing/LightTestModel.h"
#include "testing/base/TempFolder.h"

namespace BV::Tracking::Light {
namespace {

LightEstimationData trackUntilEstimated(const std::string& modelFolder) {
    TrackingParameters parameters;
    parameters.lightParameters->modelPath = modelFolder;
    Tracker tracker(parameters, createVisionLightEstimator);

    ImageObjC image(160, 96, BV::ColorSpace::RGBA, true);
    std::fill(image.data, image.data + image.bytesPerRow * image.height, 90);
    TrackingData data;
    while (!data.lightEstimationData.sphericalHarmonicsAvailable) {
        tracker.track(&image, nullptr, &data, parameters);
        std::this_thread::yield();
    }
    return data.lightEstimationData;
}

// The light tracker with the vision package's estimator and a synthetic light
// model fills a frame's coefficients and primary direction.
TEST(VisionLightEstimator, FillsTheFramesLightingThroughTheTracker) {
    QuorTesting::TempFolder folder;
    folder.write("light.dnn", OE::Light::Testing::lightModel({{0.0f, 0.2f, -0.2f}, 0.9f, 0.0f, true}));
    const LightEstimationData light = trackUntilEstimated(folder.path());
    ASSERT_EQ(light.sphericalHarmonics.size(), 9u);
    // Diffuse BGR (0.4, 0.6, 0.5) everywhere: only band 0 carries energy.
    EXPECT_NEAR(light.sphericalHarmonics[0].y, 0.6f * 0.282095f * 4.0f * 3.14159265f, 0.02f);
    EXPECT_NEAR(light.sphericalHarmonics[4].x, 0.0f, 0.02f);
    // A constant light map normalises to 0: no primary direction.
    EXPECT_EQ(light.direction, glm::vec3(0.0f));
}

// A lens carries its light model inside its archive; the estimator opens it there.
TEST(VisionLightEstimator, ReadsTheModelFromALensArchive) {
    QuorTesting::TempFolder folder;
    const std::string model = OE::Light::Testing::lightModel({{0.0f, 0.2f, -0.2f}, 0.9f, 0.0f, true});
    const LNSTest::Bytes archive = LNSTest::ArchiveBuilder::mergedArchive(0, {{"models/light.dnn", model}}).build();
    const std::string lens = folder.write("lens.lns", std::string(archive.begin(), archive.end()));
    // Open while the lens is loaded, as the engine keeps it.
    const auto accessor = ZFileSystem::getFileSystem()->openArchive("lns://" + lens + "@@");
    ASSERT_TRUE(accessor);
    const LightEstimationData light = trackUntilEstimated("lns://" + lens + "@@models");
    EXPECT_NEAR(light.sphericalHarmonics[0].y, 0.6f * 0.282095f * 4.0f * 3.14159265f, 0.02f);
}

}  // namespace
}  // namespace BV::Tracking::Light
