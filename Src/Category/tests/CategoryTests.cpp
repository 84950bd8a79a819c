/*
 * Drives CategoryManager and single activators with hand-built frames, without a camera or
 * tracker. The manager tests open a detection, feed it frames and compare what was handed to the
 * callback; the activator tests mostly set a point, feed one frame and read the status. Frame
 * fills in just the camera type, so each test adds the tracking data its case needs, and Detection
 * keeps a manager together with the record of its callbacks.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Src/Category/CategoryManager.h"
#include "testing/allocation/AllocationCounter.h"
#include "testing/base/CommaLocale.h"

namespace BV {
namespace {

using Type = Category::ActivatorType;

std::shared_ptr<Category> category(const std::string& name, Type type, Category::Parameters parameters = {},
                                   std::uint32_t requirements = 0) {
    return std::make_shared<Category>(name, type, std::move(parameters), requirements, "");
}

// A frame's tracking data seen from `camera`.
struct Frame : TrackingData {
    explicit Frame(CameraType camera) { cameraInfo.setType(camera); }
};

// The stored callback captures this, so a Detection must stay where it is while a detection is
// open. Each callback adds one entry, which makes the size of chosen the number of calls.
struct Detection {
    CategoryManager manager;
    std::vector<std::string> chosen;  // "" for no category
    void open(const std::vector<std::shared_ptr<Category>>& categories, ActivationInfo info = {}) {
        manager.detectActiveCategory(categories, info,
                                     [this](std::shared_ptr<Category> c) { chosen.push_back(c ? c->name : ""); });
    }
};

// The floor category is listed first but sorts last (DeviceAngle 5 against Selfie 1). On the first
// frame selfie is Pending, so pending is 1 when floor is reached and a fitting angle changes
// nothing. Once a face is there, selfie is Active with pending at 0 and wins.
TEST(CategoryManager, AHigherPriorityCategoryStillUndecidedHoldsBackTheOthers) {
    Detection detection;
    detection.open({category("floor", Type::DeviceAngle), category("selfie", Type::Selfie)});
    Frame frame(CameraType::Front);
    frame.deviceMotionTrackingData.isDataAvailable = true;
    frame.deviceMotionTrackingData.rotationMatrix[2] = glm::vec3(0, 1, 0);  // looking at the horizon: the angle fits
    detection.manager.analyzeTrackingData(&frame);
    EXPECT_TRUE(detection.chosen.empty());  // the selfie category has seen no face yet
    frame.faceTrackingData.detectedFaceRects.push_back({0, 0, 10, 10});
    detection.manager.analyzeTrackingData(&frame);
    EXPECT_EQ(detection.chosen, (std::vector<std::string>{"selfie"}));
    EXPECT_FALSE(detection.manager.isDetecting());
    detection.manager.analyzeTrackingData(&frame);  // the detection is over: called once
    EXPECT_EQ(detection.chosen.size(), 1u);
}

// A callback that throws leaves the detection open for the next frame; one that opens the
// next detection finds it open after it returns.
TEST(CategoryManager, TheCallbackMayFailOrOpenTheNextDetection) {
    CategoryManager manager;
    Frame front(CameraType::Front);
    int calls = 0;
    manager.detectActiveCategory({category("selfie", Type::Selfie)}, {}, [&](std::shared_ptr<Category>) {
        if (++calls == 1)
            throw std::runtime_error("host busy");
    });
    front.faceTrackingData.detectedFaceRects.push_back({0, 0, 10, 10});
    // The exception passes through analyzeTrackingData after activateCategory has put the callback
    // back in its slot, so the same frame can trigger it again below.
    EXPECT_THROW(manager.analyzeTrackingData(&front), std::runtime_error);
    EXPECT_TRUE(manager.isDetecting());
    EXPECT_NE(manager.getTrackingRequirements(), 0u) << "the candidates stay";
    manager.analyzeTrackingData(&front);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(manager.isDetecting());

    std::vector<std::string> chosen;
    manager.detectActiveCategory({category("selfie", Type::Selfie)}, {}, [&](std::shared_ptr<Category> c) {
        chosen.push_back(c->name);
        // Opened from inside the running callback. That callback lives in a local of
        // activateCategory, so filling the slot anew does not destroy it.
        manager.detectActiveCategory({category("code", Type::Quorcode)}, {},
                                     [&](std::shared_ptr<Category> next) { chosen.push_back(next ? "?" : ""); });
    });
    manager.analyzeTrackingData(&front);
    EXPECT_EQ(chosen, (std::vector<std::string>{"selfie"}));
    EXPECT_TRUE(manager.isDetecting());
    // Exactly the code activator's need: opening the second detection dropped the selfie candidate
    // and reset the active category.
    EXPECT_EQ(manager.getTrackingRequirements(), TrackingRequirement::SCANNABLE_CODE);
    // The only candidate fails, 1 of 1, and a front camera rules out the fallback, so the callback
    // gets null.
    manager.analyzeTrackingData(&front);  // no code on the front camera
    EXPECT_EQ(chosen, (std::vector<std::string>{"selfie", ""}));
}

// While the candidates are undecided a frame costs one call each and no allocation.
TEST(CategoryManager, AnUndecidedFrameAllocatesNothing) {
    Detection detection;
    detection.open({category("selfie", Type::Selfie), category("portrait", Type::Selfie)});
    const Frame front(CameraType::Front);  // no face yet: both wait
    // Runs ahead of the counter, so that allocations made only on a first frame are not counted.
    detection.manager.analyzeTrackingData(&front);
    QuorTesting::AllocationCounter counter;
    for (int i = 0; i < 5; ++i)
        detection.manager.analyzeTrackingData(&front);
    EXPECT_EQ(counter.ownAllocations(), 0u);
    EXPECT_TRUE(detection.chosen.empty());
    EXPECT_TRUE(detection.manager.isDetecting());
}

TEST(CategoryManager, WhenEveryCandidateFailsTheFallbackOrNothingIsChosen) {
    Detection detection;
    auto floor = category("floor", Type::DeviceAngle);
    Frame back(CameraType::Back);
    back.deviceMotionTrackingData.isDataAvailable = true;
    detection.open({floor});
    detection.manager.analyzeTrackingData(&back);
    // Motion data is available, which rules out the fallback, so this answer comes from the
    // activator being Active.
    ASSERT_EQ(detection.chosen, (std::vector<std::string>{"floor"}));

    // Every candidate fails while device motion is known: no category.
    back.quorcodeTrackingData.internal->scanStatus = 1;
    // The rejected scan and the missing target path make both fail, 2 of 2. The floor category
    // from the first detection is still remembered, yet known motion keeps it from being used.
    detection.open({category("code", Type::Quorcode), category("target", Type::NaturalFeature)});
    detection.manager.analyzeTrackingData(&back);
    EXPECT_EQ(detection.chosen.back(), "");

    // Nothing to choose from on a back camera without device motion: the last floor category seen.
    detection.open({});
    // No candidates means 0 failed of 0, so the first frame settles it. The two lists opened since
    // the floor category was seen had no DeviceAngle entry and left the fallback alone.
    Frame still(CameraType::Back);
    detection.manager.analyzeTrackingData(&still);
    EXPECT_EQ(detection.chosen.back(), "floor");
    EXPECT_EQ(detection.manager.getActiveCategory(), floor);
}

TEST(CategoryManager, RequirementsFollowTheCandidatesThenTheChosenCategory) {
    Detection detection;
    // 0x4000 is the selfie category's own mask, which must stay out of the result until the
    // category is chosen.
    detection.open({category("selfie", Type::Selfie, {}, 0x4000), category("code", Type::Quorcode)});
    EXPECT_EQ(detection.manager.getTrackingRequirements(),
              TrackingRequirement::FACE | TrackingRequirement::SCANNABLE_CODE);
    TrackingParameters parameters;
    detection.manager.updateTrackingParemeters(parameters);
    EXPECT_EQ(parameters.faceParameters.requirementMask, Tracking::Face::Parameters::Requirement::LANDMARKS);
    EXPECT_TRUE(parameters.faceParameters.needs(Tracking::Face::Parameters::Requirement::LANDMARKS))
        << "a selfie category makes the face tracker follow faces";
    Frame front(CameraType::Front);
    front.faceTrackingData.failedAttemptsToDetectFace = 2;  // gave up on faces: the base answer
    detection.manager.analyzeTrackingData(&front);
    ASSERT_EQ(detection.chosen, (std::vector<std::string>{"selfie"}));
    // Closing the detection emptied the candidates, so FACE and SCANNABLE_CODE are gone and the
    // chosen category's mask is what is left.
    EXPECT_EQ(detection.manager.getTrackingRequirements(), 0x4000u);
    detection.manager.clearActiveCategory();
    EXPECT_EQ(detection.manager.getTrackingRequirements(), 0u);
}

TEST(Activators, ParametersAndTheirDefaults) {
    using namespace ActivatorParameter;
    auto withTimeout = category("nf", Type::NaturalFeature,
                                {{TargetPathsKey(), Any(std::vector<std::string>{"a/poster.marker"})},
                                 {NaturalFeatureTimeoutKey(), Any("2.5")}});
    EXPECT_DOUBLE_EQ(static_cast<NaturalFeatureActivator&>(*withTimeout->activator).getTimeout(), 2.5);
    auto byDefault =
        category("nf", Type::NaturalFeature, {{TargetPathsKey(), Any(std::vector<std::string>{"t.marker"})}});
    // createActivator passes -1.0 when the key is absent, and the activator turns that into 0.5.
    EXPECT_DOUBLE_EQ(static_cast<NaturalFeatureActivator&>(*byDefault->activator).getTimeout(), 0.5);
    // The text is parsed while the category is being constructed, so a bad one throws here and no
    // category comes into being.
    EXPECT_THROW(category("nf", Type::NaturalFeature, {{NaturalFeatureTimeoutKey(), Any("soon")}}),
                 std::invalid_argument);
    EXPECT_FALSE(Category::createActivator(static_cast<Type>(9), {}));

    // Without a target the activator gives up on its first frame; with one it matches the reported target.
    auto noTarget = category("nf", Type::NaturalFeature);
    Frame back(CameraType::Back);
    noTarget->activator->analyzeTrackingData(&back);
    EXPECT_EQ(noTarget->activator->getStatus(), ActivationStatus::NotActive);
    back.naturalFeatureTrackingData.isDataAvailable = true;
    back.naturalFeatureTrackingData.isDetectorReady = true;
    auto& marker = back.naturalFeatureTrackingData.instances.emplace_back();
    // The directory differs from the requested a/poster.marker, so comparing whole paths would not
    // find this match.
    marker.modelPath = "elsewhere/poster.marker";
    marker.modelName = "poster";
    withTimeout->activator->analyzeTrackingData(&back);
    EXPECT_EQ(withTimeout->activator->getStatus(), ActivationStatus::Active);
    TrackingParameters parameters;
    withTimeout->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.naturalFeatureParameters.models.count("a/poster.marker"), 1u);
}

// The ray-angle activator asks world tracking to start at the point the lens was opened at;
// without a point the request stays "no point".
TEST(Activators, TheRayAngleActivatorsPointIsTheWorldTrackingRestartPoint) {
    auto ray = category("ray", Type::RayAngle);
    TrackingParameters parameters;
    ray->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.slamParameters.restartPoint, glm::vec2(FLT_MAX, FLT_MAX));
    // In a detection, detectActiveCategory makes this call before a frame is analysed.
    ray->activator->setActivationInfo({0.25f, 0.75f});
    ray->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.slamParameters.restartPoint, glm::vec2(0.25f, 0.75f));
    EXPECT_FALSE(parameters.slamParameters.restartRequested) << "a start point, not a restart";
}

// A host in a decimal-comma locale: the lens's "2.5" still waits two and a half seconds.
TEST(Activators, TimeoutsIgnoreTheProcessLocale) {
    using namespace ActivatorParameter;
    QuorTesting::CommaLocale comma;
    // If the locale could not be set, the check below would pass without testing anything; a
    // parser bound to a comma locale stops at the point and reads 2.
    ASSERT_TRUE(comma.active());
    auto marker = category(
        "nf", Type::NaturalFeature,
        {{TargetPathsKey(), Any(std::vector<std::string>{"poster.marker"})}, {NaturalFeatureTimeoutKey(), Any("2.5")}});
    EXPECT_DOUBLE_EQ(static_cast<NaturalFeatureActivator&>(*marker->activator).getTimeout(), 2.5);
}

TEST(Activators, ACodeActivatesWhenThePointIsInsideItsOutline) {
    struct Case {
        ActivationInfo point;
        CameraType camera;
        std::int32_t rejections;
        ActivationStatus expected;
    };
    // The outline is the square from 0 to 10 on both axes. x = 15 is outside it; the last two
    // points are inside, but the front camera and the rejected scan each decide against them.
    for (Case c : {Case{{5, 5}, CameraType::Back, 0, ActivationStatus::Active},
                   Case{{10, 5}, CameraType::Back, 0, ActivationStatus::Active},  // on an edge
                   Case{{15, 5}, CameraType::Back, 0, ActivationStatus::NotActive},
                   Case{{5, 5}, CameraType::Front, 0, ActivationStatus::NotActive},
                   Case{{5, 5}, CameraType::Back, 1, ActivationStatus::NotActive}}) {
        QuorcodeActivator activator;
        activator.setActivationInfo(c.point);
        Frame data(c.camera);
        QuorcodeTrackingDataInternal& scan = *data.quorcodeTrackingData.internal;
        scan.corners = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        scan.found = true;
        scan.scanStatus = c.rejections;
        activator.analyzeTrackingData(&data);
        EXPECT_EQ(activator.getStatus(), c.expected) << c.point.x;
    }
    QuorcodeActivator waiting;
    Frame notReady(CameraType::Back);
    waiting.analyzeTrackingData(&notReady);
    EXPECT_EQ(waiting.getStatus(), ActivationStatus::Pending);
}

// A followed face whose frame ran no detection still activates a selfie lens through its
// landmarks' box (normalised: here x 0.4-0.8, y 0.3-0.9).
TEST(Activators, ASelfieActivatesInsideAFollowedFacesLandmarks) {
    struct Case {
        ActivationInfo point;
        bool followed;
        ActivationStatus expected;
    };
    for (Case c :
         {Case{{0.5f, 0.5f}, true, ActivationStatus::Active}, Case{{0.2f, 0.5f}, true, ActivationStatus::NotActive},
          Case{{0.5f, 0.5f}, false, ActivationStatus::Pending}}) {
        // true asks for a tracked face, so without landmarks or a face rectangle the third case
        // stays Pending.
        SelfieActivator activator(true);
        activator.setActivationInfo(c.point);
        Frame data(CameraType::Front);
        if (c.followed) {
            Landmarks& face = data.faceTrackingData.faceLandmarks.emplace_back();
            // Divided by the size of 100, x runs from 0.4 to 0.8, so the point at 0.2 falls left
            // of the box. The third landmark lies inside and does not widen it.
            face.points = {{40.0f, 30.0f}, {80.0f, 90.0f}, {60.0f, 60.0f}};
            face.size = {100, 100};
        }
        activator.analyzeTrackingData(&data);
        EXPECT_EQ(activator.getStatus(), c.expected) << c.point.x << (c.followed ? " followed" : "");
    }
}

}  // namespace
}  // namespace BV
