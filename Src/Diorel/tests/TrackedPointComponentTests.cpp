// The tracked point component: the native point's pose through the one device-tracking
// component, the snap back to the creation pose when the point is missing, and the
// refusal without exactly one device-tracking component.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Components/Tracking/TrackedPointComponent.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/SLAMTrackingData.h"

using namespace BV::Diorel;

namespace {

// Hands out a pointer to its own slam member, so a test edits the data in place between updates.
// The pointer is good only as long as the frame lives.
class PointFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 1; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    const BV::SLAMTrackingData* getSlamData() const override { return &slam; }
    BV::SLAMTrackingData slam;
};

// Callers may drop the returned pointer: the component stays attached to its scene object and
// still counts as a device.
std::shared_ptr<Components::DeviceTracking> addDevice(Scene& scene, glm::vec3 at) {
    auto object = scene.addSceneObject("device");
    object->getTransform()->setLocalPosition(at);
    auto device = std::make_shared<Components::DeviceTracking>();
    object->addComponent(device);
    if (!device->isAwake())
        device->awake();
    return device;
}

}  // namespace

TEST(TrackedPointComponent, FollowsItsPointAndSnapsBackToTheCreationPoseWhenItIsMissing) {
    auto scene = BV::Diorel::Testing::makeScene();
    scene->setExporterCoreVersion(132);  // the device object keeps its placement
    addDevice(*scene, {5, 0, 0});
    auto object = scene->addSceneObject("point");
    auto point = std::make_shared<Components::TrackedPointComponent>();
    object->addComponent(point);

    // Without tracking info the component asks for nothing, so an unused one adds no tracking
    // work.
    EXPECT_EQ(point->getTrackingRequirement(), 0u) << "no point yet";
    EXPECT_FALSE(point->getIsValid());

    const glm::mat4 created = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    // The matrix becomes the pose to fall back on, and 7 is the id looked up among the frame's
    // points.
    point->setTrackingInfo(created, std::make_shared<uint32_t>(7));
    // Two separate bits, 0x200 and 0x20, requested as soon as a point is set.
    EXPECT_EQ(point->getTrackingRequirement(), 0x220u);

    PointFrame frame;
    frame.slam.isDataAvailable = true;
    auto native = std::make_shared<BV::WorldTrackingPoint>();
    native->nativeId = 7;
    native->position = {0, 1, 0};
    frame.slam.nativeWorldTrackingData.points = {native};
    point->onTrackingDataUpdated(&frame);
    EXPECT_TRUE(point->getIsValid());
    // The device's (5, 0, 0) plus the point's (0, 1, 0). The creation pose has no share in it
    // while the point is found.
    EXPECT_EQ(object->getTransform()->getWorldPosition(), glm::vec3(5, 1, 0));

    // World data is still available but point 7 is gone, which makes the component invalid and
    // restores the creation pose as a world pose, without the device's offset.
    frame.slam.nativeWorldTrackingData.points.clear();
    point->onTrackingDataUpdated(&frame);
    EXPECT_FALSE(point->getIsValid());
    EXPECT_EQ(object->getTransform()->getWorldPosition(), glm::vec3(1, 2, 3)) << "creation pose";

    // Differs from both the tracked and the creation position, so a write by the next update would
    // show.
    object->getTransform()->setWorldPosition({9, 9, 9});
    frame.slam.isDataAvailable = false;
    point->onTrackingDataUpdated(&frame);
    EXPECT_EQ(object->getTransform()->getWorldPosition(), glm::vec3(9, 9, 9)) << "no world data: stays";
}

TEST(TrackedPointComponent, EveryUpdateFailsWithoutExactlyOneDeviceTrackingComponent) {
    auto scene = BV::Diorel::Testing::makeScene();
    auto point = std::make_shared<Components::TrackedPointComponent>();
    scene->addSceneObject("point")->addComponent(point);
    const std::string expected = "An instance of DeviceTracking is required to use TrackedPointComponent.";
    // Each round ends by adding a device, so the rounds run with 0, 1 and 2 of them: the first and
    // last must throw, the middle one must pass.
    for (int devices = 0; devices < 3; ++devices) {
        if (devices == 1) {
            PointFrame frame;  // with exactly one it passes
            EXPECT_NO_THROW(point->onTrackingDataUpdated(&frame));
        } else {
            // Runs twice because the failure must repeat on later updates and not be reported just
            // once.
            for (int update = 0; update < 2; ++update) {
                try {
                    // The frame is null and the error is still the one about DeviceTracking, so
                    // the component count is checked before the frame matters.
                    point->onTrackingDataUpdated(nullptr);
                    ADD_FAILURE() << devices;
                } catch (const BV::Exception& error) {
                    EXPECT_EQ(error.what(), expected) << devices;
                }
            }
        }
        addDevice(*scene, {0, 0, 0});
    }
}
