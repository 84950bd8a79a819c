// The surface component: the SLAM pose with the front camera's Y flip, showing the
// object only with SLAM data, and the shared controls it leaves in the tracking system.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>

#include "Src/Diorel/Components/Tracking/Surface.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/SLAMTrackingData.h"

using namespace BV::Diorel;

namespace {

// A tracking frame the test fills in by hand, with no faces or expressions. getSlamData hands out
// its data even when it is marked as not available, so a reader has to ask isSlamDataAvailable
// first. The pointer is good only while the frame lives.
class SlamFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return cameraType; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    bool isSlamDataAvailable() const override { return slam.isDataAvailable; }
    const BV::SLAMTrackingData* getSlamData() const override { return &slam; }

    int32_t cameraType = 1;
    BV::SLAMTrackingData slam;
};

// A scene with one surface on one object, together with the calls that take the surface through a
// frame.
struct SurfaceLens {
    SurfaceLens() {
        object = scene->addSceneObject("surface");
        surface = std::make_shared<Components::Surface>();
        object->addComponent(surface);
        // The check keeps awake from running a second time if adding the component has already
        // done it.
        if (!surface->isAwake())
            surface->awake();
    }
    std::string eval(const std::string& source) {
        // Each call registers surface() before it runs the source. The function holds its own
        // shared pointer, so the component lives at least as long as the binding.
        scene->getScriptManager()->getBinder().addNativeFunction(
            "surface", [s = surface] { return s; }, Infrastructure::VisibilityLevel::PUBLIC);
        return BV::Diorel::Testing::evalScript(*scene, source);
    }
    void frame(const SlamFrame& f) {
        // The system takes the frame before the component sees it, and releases it only after the
        // component's update, so the frame's data is there for the whole step.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&f);
        surface->onTrackingDataUpdated(&f);
        surface->onUpdate();
        scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
    }
    std::unique_ptr<Scene> scene = BV::Diorel::Testing::makeScene();
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<Components::Surface> surface;
};

}  // namespace

TEST(SurfaceComponent, FollowsTheSlamPoseFlippingYForTheFrontCamera) {
    // The pose moves by (0.1, 0.2, 0.3) and the object by a hundred times that. Camera type 0
    // turns y = 20 into -20, and type 1 keeps it.
    for (auto [camera, expected] : {std::pair{0, glm::vec3(10, -20, 30)}, std::pair{1, glm::vec3(10, 20, 30)}}) {
        SurfaceLens lens;
        EXPECT_EQ(lens.surface->getTrackingRequirement(), 0x220u);
        // A scale of 3 makes it visible that the pose replaces the object's scale too: it must
        // read 1 after the frame.
        lens.object->getTransform()->setLocalScale({3, 3, 3});
        SlamFrame f;
        f.cameraType = camera;
        f.slam.isDataAvailable = true;
        f.slam.modelViewMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 0.3f));
        lens.frame(f);
        const glm::vec3 position = lens.object->getTransform()->getLocalPosition();
        EXPECT_NEAR(position.x, expected.x, 1e-4f) << camera;
        EXPECT_NEAR(position.y, expected.y, 1e-4f) << camera;
        EXPECT_NEAR(position.z, expected.z, 1e-4f) << camera;
        EXPECT_EQ(lens.object->getTransform()->getLocalScale(), glm::vec3(1.0f)) << camera;

        // No SLAM data: hidden, and the pose stays.
        f.slam.isDataAvailable = false;
        // The identity pose would put the object at the origin if it were applied. That x stays at
        // 10 shows the matrix is not read while the data is unavailable.
        f.slam.modelViewMatrix = glm::mat4(1.0f);
        lens.frame(f);
        EXPECT_FALSE(lens.object->isSystemEnabled()) << camera;
        EXPECT_NEAR(lens.object->getTransform()->getLocalPosition().x, 10.0f, 1e-4f) << camera;
        f.slam.isDataAvailable = true;
        lens.frame(f);
        EXPECT_TRUE(lens.object->isSystemEnabled()) << camera;
    }
}

TEST(SurfaceComponent, ControlsAreSharedAndAResetReachesOneRun) {
    SurfaceLens lens;
    auto second = std::make_shared<Components::Surface>();
    lens.scene->addSceneObject("other")->addComponent(second);
    auto target = lens.scene->addSceneObject("target");
    lens.surface->setWorldOriginOffset({0, 2, 0});
    lens.surface->resetTracking({0.1f, 0.2f});
    // Both surfaces ask for a restart through the one tracking system, and the later point, (0.3,
    // 0.4), replaces the earlier (0.1, 0.2).
    second->resetTracking({0.3f, 0.4f});
    second->setSLAMTrackerMode(BV::SLAMTracker::TrackerType::Global);
    lens.surface->registerSceneObjectOfInterest(target);
    auto& tracking = *lens.scene->getSystem<Infrastructure::TrackingSystem>();
    EXPECT_EQ(tracking.getSurfaceTrackingTarget(), target);
    BV::TrackingParameters run;
    // Copying the options hands over the restart request and clears it. The first run gets it, and
    // the second copy below finds none.
    tracking.copyWorldTrackingOptions(run);
    EXPECT_EQ(run.slamParameters.originOffset, glm::vec3(0, 2, 0));
    EXPECT_TRUE(run.slamParameters.restartRequested);
    EXPECT_EQ(run.slamParameters.restartPoint, glm::vec2(0.3f, 0.4f));
    EXPECT_EQ(run.slamParameters.trackerType, 1);
    BV::TrackingParameters next;
    tracking.copyWorldTrackingOptions(next);
    EXPECT_FALSE(next.slamParameters.restartRequested);
    second->unregisterSceneObjectOfInterest(nullptr);  // any object clears it
    EXPECT_EQ(tracking.getSurfaceTrackingTarget(), nullptr);

    // The mode was set through the second surface and went to the shared system. What the first
    // surface writes is not touched by it, so the surface read back still has tracker type 0.
    Serialization::BinarySerializer writer;
    lens.surface->write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    Components::Surface read;
    read.read(&reader);
    EXPECT_EQ(read.getTrackerType(), 0);
}

// The tracker mode is a tracker type: a value that is no number is refused as one, any number
// is taken as given.
TEST(SurfaceComponent, TheScriptsTrackerModeIsATrackerType) {
    SurfaceLens lens;
    auto& tracking = *lens.scene->getSystem<Infrastructure::TrackingSystem>();
    EXPECT_EQ(lens.eval("surface().setTrackerMode('x')"), "ERROR: Argument 0: Value is not a number (enum)");
    // The text is refused during conversion, before the tracking system hears of it, so no type
    // has been requested yet.
    EXPECT_FALSE(tracking.requestedTrackerType.has_value());
    lens.eval("surface().setTrackerMode(2)");
    EXPECT_EQ(tracking.requestedTrackerType, BV::SLAMTracker::TrackerType::GlobalOnly);
    lens.eval("surface().setTrackerMode(-1)");
    EXPECT_EQ(tracking.requestedTrackerType, static_cast<BV::SLAMTracker::TrackerType>(-1)) << "not checked";
}
