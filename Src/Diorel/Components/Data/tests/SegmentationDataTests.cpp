// The segmentation kind through its script face: systems registered by name with one mask object each, held by
// scripts only weakly, their settings in every frame's tracking parameters, and masks as the frames bring them.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Src/Diorel/Components/Data/Segmentation.h"
#include "Src/Diorel/Components/Data/SegmentationMask.h"
#include "Src/Diorel/Components/Data/tests/DataKindScene.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

using namespace BV::Diorel;
using Type = Components::DataComponent::DataProviderType;

namespace {

// Prepares what the scripts below rely on: the kind switched on, a model() function that supplies
// an asset to register systems with, and the global seg. The order matters, since seg is fetched
// from the component and needs the kind to be active by then.
struct SegmentationScene : Testing::DataKindScene {
    SegmentationScene() : DataKindScene(25) {
        component->activateProviderByString("Segmentation");
        auto model = std::make_shared<Primitives::BinAsset>(scene.get(), nullptr);
        // The lambda holds its own shared pointer, so the asset lives as long as the function
        // does, and each call of model() hands out the same asset.
        scene->getScriptManager()->getBinder().addNativeFunction(
            "model", [model] { return model; }, Infrastructure::VisibilityLevel::PUBLIC);
        eval("(globalThis.seg = data().getData('Segmentation'))");
    }
    // Starts from new parameters on each call, so a value found in the result was written by this
    // update and is not left over from an earlier one.
    BV::TrackingParameters parameters() {
        BV::TrackingParameters result;
        component->updateTrackingParameters(result);
        return result;
    }
};

TEST(SegmentationData, SystemsAreRegisteredOnceAndHandlesDieWithThem) {
    SegmentationScene s;
    // The rows share one script engine and must run in this order. The fourth row creates the
    // global people that the later ones use, and the last row removes the system to show that the
    // handle then fails. Names without a mask are tolerated by most calls: a threshold can be set,
    // the percentage is 0 and the resource name is empty, but getMaskTexture raises an error.
    const struct {
        const char* source;
        const char* result;
    } cases[] = {
        {"seg.isSegmentationSupported()", "true"},
        {"seg.registerSystem('people', null)", "ERROR: Segmentation asset cannot be null"},
        {"seg.getMaskProvider('people')", "ERROR: N\\A"},
        {"(globalThis.people = seg.registerSystem('people', model())).isOfType('SegmentationMask')", "true"},
        {"(people.setBinarizeThreshold('person', 200), people.getMaskPercentage('never'))", "0"},
        {"people.getResourceName('never')", ""},
        {"(people.getResourceName('later'), people.registerMask('later'), people.getResourceName('later') !== '')",
         "true"},
        {"people.isMaskReady('person')", "false"},
        {"people.hasMaskTexture('person')", "false"},
        {"people.getCentroid('person').x", "-1"},
        {"people.getMaskTexture('person')", "ERROR: Mask with name person is not registered or not ready."},
        {"seg.unregisterSystem('never')", "undefined"},
        {"(seg.unregisterSystem('people'), people.isSystemAvailable())", "ERROR: Object is null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.eval(c.source), c.result) << c.source;
}

// The one mask object of a system (the same native object behind every handle) keeps its settings until the
// system is cleared; a system registered again after clear starts over.
TEST(SegmentationData, SettingsReachTheTrackingParametersUntilCleared) {
    SegmentationScene s;
    // The shared pointer returned here is gone after this statement, so the reference relies on
    // the component holding the object for as long as the test uses it.
    auto& data = static_cast<Components::Segmentation&>(*s.component->getDataByType(Type::Segmentation));
    // The values are picked to be recognisable later. The two clamp values differ, so that a
    // mix-up shows, and 9 differs from the feather size of 7 that a newly registered mask has.
    s.eval(
        "(globalThis.sky = seg.registerSystem('sky', model()), sky.registerMask('sky'), "
        "sky.setRunSystemAsync(false), sky.setClampBackgroundToEdgeValues(0.3, 0.4), "
        "sky.setFeatherKSize('sky', 9), sky.setBinarizeThreshold('sky', 200), "
        "sky.setFaceLandmarksPortraitInterpolation(true))");
    const auto otherModel = std::make_shared<Primitives::BinAsset>(s.scene.get(), nullptr);
    // Registering a taken name with a different asset returns the mask object that exists already.
    // Both calls give weak handles, so they are locked to compare the objects behind them.
    EXPECT_EQ(data.getMaskProvider("sky").lock(), data.registerSystem("sky", otherModel).lock());
    // The result is kept in a local because sky, below, is a reference into its map.
    auto parameters = s.parameters();
    ASSERT_TRUE(parameters.segmentationParameters->systemParameters);
    const auto& sky = parameters.segmentationParameters->systemParameters->at("sky");
    EXPECT_FALSE(sky.globalParams.runSystemAsync);
    // The second argument of setClampBackgroundToEdgeValues, 0.4, ends up as the value for the
    // columns.
    EXPECT_FLOAT_EQ(sky.globalParams.clampBackgroundToEdgeCols, 0.4f);
    EXPECT_TRUE(sky.globalParams.faceLandmarksPortraitInterpolationEnabled);
    EXPECT_EQ(sky.maskParameters.at("sky").featherKSize, 9);
    EXPECT_EQ(sky.maskParameters.at("sky").binarizeThreshold, 200.0);
    EXPECT_EQ(s.eval("sky.getResourceName('sky') !== ''"), "true");

    // Registering the mask again resets its settings.
    s.eval("sky.registerMask('sky')");
    EXPECT_EQ(s.parameters().segmentationParameters->systemParameters->at("sky").maskParameters.at("sky").featherKSize,
              7);

    // After clear the name is unknown, and the script's old handle still exists but has no object
    // behind it, so calls on it fail with an error.
    s.eval("seg.clear()");
    EXPECT_EQ(s.eval("seg.getMaskProvider('sky')"), "ERROR: N\\A");
    EXPECT_EQ(s.eval("sky.isSystemAvailable()"), "ERROR: Object is null");
    s.eval("(globalThis.again = seg.registerSystem('sky', model()))");
    // The first system of this name had been set to false, so true here shows that nothing was
    // carried over through clear.
    EXPECT_TRUE(s.parameters().segmentationParameters->systemParameters->at("sky").globalParams.runSystemAsync);
    // The new handle has a living object and answers false, since no frame has reported the system
    // yet. The old handle raised an error at the same question.
    EXPECT_EQ(s.eval("again.isSystemAvailable()"), "false");
}

// A mask whose texture the back end cannot make fails with a clear error instead of uploading into nothing.
TEST(SegmentationData, AMaskTextureTheBackEndCannotMakeFails) {
    // Declared before the scene, so that it is in place while the scene is built and, as locals
    // are destroyed in reverse order, is still there when the scene goes.
    Testing::NoGpuBackend backend;
    SegmentationScene s;
    s.eval("(globalThis.people = seg.registerSystem('people', model()), people.registerMask('person'))");
    BV::TrackingData frame;
    BV::Tracking::Segmentation::TrackerData::MaskData person;
    person.image = std::make_shared<BV::ImageObjC>(8, 8, BV::ColorSpace::Grayscale, true);
    // Masks are found by system name and then mask name, and both must match what the script
    // registered. Availability is a separate map with the system name as its key.
    frame.segmentationTrackerData->segmentedMasks = {{"people", {{"person", person}}}};
    frame.segmentationTrackerData->systemAvailability = {{"people", true}};
    s.run(frame);
    // The frame's image is enough for the answer true. The texture itself is asked for only by
    // getMaskTexture, and that is where the failure appears.
    EXPECT_EQ(s.eval("people.hasMaskTexture('person')"), "true");
    EXPECT_EQ(s.eval("people.getMaskTexture('person')"), "ERROR: Couldn't create texture");
}

}  // namespace
