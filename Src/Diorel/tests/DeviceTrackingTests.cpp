// The device-tracking component: its modes and their fallback, the rotation it hands the
// gyroscope helper, the camera pose from SLAM data, its awake placement, its options with
// their serialized form, and what it writes into the frame's tracking parameters.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstring>
#include <memory>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/SLAMTrackingData.h"
#include "Src/Tracking/TrackingRecords.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using Components::DeviceTracking;
using Mode = DeviceTracking::DeviceTrackingMode;

namespace {

// A frame with device motion, SLAM data and a camera type of the test's choosing.
class MotionFrame final : public Infrastructure::ITrackingFrame {
public:
    // The getters read straight from the public fields below, so a test can change a field between
    // two track calls and the next call sees the new value.
    int32_t getCameraType() const override { return cameraType; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    int32_t getSlamTrackingMode() const override { return static_cast<int32_t>(slam.trackingMode); }
    bool isSlamDataAvailable() const override { return slam.isDataAvailable; }
    // This getter and the two below hand out addresses inside the frame and never return null.
    // Whether data is present is told by the isDataAvailable flags, and the pointers are good only
    // while the frame lives.
    const BV::NativeWorldTrackingData* getNativeWorldTrackingData() const override {
        return &slam.nativeWorldTrackingData;
    }
    const BV::DeviceMotionTrackingData* getDeviceMotionData() const override { return &motion; }
    const BV::SLAMTrackingData* getSlamData() const override { return &slam; }

    // Camera type 1 is what the rotation cases below call the back camera, and 0 is their front
    // camera.
    int32_t cameraType = 1;
    BV::DeviceMotionTrackingData motion;
    BV::SLAMTrackingData slam;
};

struct Lens {
    // The order matters: the core version and the transform must be set before the component
    // wakes, because waking reads both. It takes its origin from the object's placement and, from
    // version 133 on, resets that placement.
    explicit Lens(int32_t coreVersion = 0, glm::vec3 position = glm::vec3(0.0f),
                  glm::quat rotation = glm::quat(1, 0, 0, 0)) {
        scene->getCoreVersionChecks()->coreVersion = coreVersion;
        object = scene->addSceneObject("camera");
        object->getTransform()->setLocalPosition(position);
        object->getTransform()->setLocalRotation(rotation);
        device = std::make_shared<DeviceTracking>();
        object->addComponent(device);
        // Adding the component may already have woken it, so awake is called only when that has
        // not happened and the origin is taken once.
        if (!device->isAwake())
            device->awake();
    }
    // The frame as the scene's tracking system hands it over.
    void track(const MotionFrame& frame) {
        // The tracking system gets the frame first, so whatever the component asks of it during
        // its own update already reflects this frame.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&frame);
        device->onTrackingDataUpdated(&frame);
    }
    Infrastructure::TrackingSystem& tracking() { return *scene->getSystem<Infrastructure::TrackingSystem>(); }
    Transform& transform() { return *object->getTransform(); }

    // Members are destroyed in reverse order, so the handles to the component and the object are
    // released before the scene goes.
    std::unique_ptr<Scene> scene = BV::Diorel::Testing::makeScene();
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<DeviceTracking> device;
};

// World tracking as the platform reports it: six degrees of freedom.
MotionFrame worldFrame() {
    // Both settings count: data marked as available, and a SixDof tracking mode. One such frame is
    // what lifts a requested World mode out of its Rotation fallback. The pose stays at its
    // default until a test sets modelViewMatrix.
    MotionFrame frame;
    frame.slam.isDataAvailable = true;
    frame.slam.trackingMode = BV::SLAMTracker::TrackingMode::SixDof;
    return frame;
}

// For unit quaternions the dot product is the cosine of half the angle between them, so its
// absolute value is 1 for equal rotations. The tolerance of 1e-5 lets through a difference of
// about half a degree, so smaller errors do not show here.
void expectQuat(const glm::quat& seen, const glm::quat& expected, const std::string& what) {
    // q and -q are one rotation.
    EXPECT_NEAR(std::abs(glm::dot(seen, expected)), 1.0f, 1e-5f)
        << what << ": " << seen.x << " " << seen.y << " " << seen.z << " " << seen.w;
}

// The tolerance applies to each axis separately, and the label is printed for the axis that fails.
void expectVec(const glm::vec3& seen, const glm::vec3& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(seen.x, expected.x, tolerance) << what;
    EXPECT_NEAR(seen.y, expected.y, tolerance) << what;
    EXPECT_NEAR(seen.z, expected.z, tolerance) << what;
}

// The object passed as `read` should be freshly built: a value that was not serialized then shows
// up as its default, which is how the tests tell written options from unwritten ones.
template <class T>
void roundTrip(T& written, T& read) {
    Serialization::BinarySerializer writer;
    written.write(&writer);
    std::vector<char> bytes;
    // Closing the writer yields the finished bytes, so it must come before the reader is built.
    // The bytes are declared ahead of the reader and therefore outlive it.
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    read.read(&reader);
}

}  // namespace

// The requested mode and the actual mode are kept apart. The request is remembered as given, while
// the actual mode and the tracking requirement follow what the frames have shown to be supported.
TEST(DeviceTracking, ModesFallBackToRotationUntilWorldTrackingIsSupported) {
    Lens lens;
    DeviceTracking& device = *lens.device;
    EXPECT_EQ(device.getRequestedDeviceTrackingMode(), Mode::Surface);
    EXPECT_EQ(device.getActualDeviceTrackingMode(), Mode::Surface);
    EXPECT_EQ(device.getTrackingRequirement(), 0x220u);

    // The Surface request picks the tracker type from the surface option: Local while
    // enhanceWithNativeAR is off, Global once it is on. The request is therefore repeated after
    // the option changes.
    device.requestDeviceTrackingMode(Mode::Surface);
    EXPECT_EQ(lens.tracking().requestedTrackerType, BV::SLAMTracker::TrackerType::Local);
    device.getSurfaceOptions()->setEnhanceWithNativeAR(true);
    device.requestDeviceTrackingMode(Mode::Surface);
    EXPECT_EQ(lens.tracking().requestedTrackerType, BV::SLAMTracker::TrackerType::Global);
    device.requestDeviceTrackingMode(Mode::Rotation);
    EXPECT_EQ(lens.tracking().requestedTrackerType, BV::SLAMTracker::TrackerType::Global)
        << "Rotation leaves the preference";
    // Compared with the 0x220 of Surface, Rotation drops the 0x200 bit and keeps 0x20.
    EXPECT_EQ(device.getTrackingRequirement(), 0x20u);

    // No frame has arrived yet, so World is only remembered. The object runs in Rotation, and the
    // requirement stays at Rotation's 0x20 although World was asked for.
    device.requestDeviceTrackingMode(Mode::World);
    EXPECT_EQ(device.getRequestedDeviceTrackingMode(), Mode::World);
    EXPECT_EQ(device.getActualDeviceTrackingMode(), Mode::Rotation);
    EXPECT_EQ(device.getTrackingRequirement(), 0x20u);
    MotionFrame none;
    lens.track(none);
    EXPECT_EQ(device.getNativeARTrackingState(), 0);  // Unsupported
    // A single six-degree frame is enough to switch over, and no second request is made. The
    // requirement regains the 0x200 bit at the same time.
    lens.track(worldFrame());
    EXPECT_EQ(device.getActualDeviceTrackingMode(), Mode::World);
    EXPECT_EQ(lens.tracking().requestedTrackerType, BV::SLAMTracker::TrackerType::GlobalOnly);
    EXPECT_EQ(device.getTrackingRequirement(), 0x220u);

    // Each row is a call that must be refused together with its exact message. The value 3 is the
    // first one past the end of both enumerations, whose values run from 0 to 2.
    struct Bad {
        std::function<void()> call;
        const char* message;
    } bad[] = {
        {[&] { device.requestDeviceTrackingMode(static_cast<Mode>(3)); }, "Invalid DeviceTrackingMode"},
        {[&] { (void)device.isDeviceTrackingModeSupported(static_cast<Mode>(3)); }, "Unexpected tracking mode"},
        {[&] { device.setTrackerTypeDEPRECATED(static_cast<DeviceTracking::TrackerType>(3)); },
         "Unexpected SLAMTracker::TrackerType in deprecated method"},
    };
    // A call that throws nothing is recorded as a failure inside the try block, and the loop goes
    // on to the next row. An exception of another type is not caught here and fails the whole
    // test.
    for (const Bad& b : bad) {
        try {
            b.call();
            ADD_FAILURE() << b.message;
        } catch (const BV::Exception& error) {
            // Both sides are C strings, so the text has to be compared; a plain equality check
            // would compare their addresses.
            EXPECT_STREQ(error.what(), b.message);
        }
    }
    EXPECT_EQ(device.getRequestedDeviceTrackingMode(), Mode::World) << "a refused mode changes nothing";
}

TEST(DeviceTracking, RotationModeHandsTheTurnedMirroredAndInvertedAttitudeToTheObject) {
    // This is the cosine and the sine of 45 degrees, so (h, h, 0, 0) is a quarter turn about x and
    // (h, -h, 0, 0) is the same turn backwards.
    const float h = 0.70710677f;
    // The tilt's axis differs from the x axis of the quarter turn, so the two rotations do not
    // commute, and multiplying them in the wrong order gives a different result.
    const glm::quat tilt = glm::angleAxis(glm::radians(40.0f), glm::normalize(glm::vec3(0, 1, 1)));
    // An untouched attitude gives a backward quarter turn with the back camera, and inversion
    // turns it forward. The front camera with inversion ends up backward again, so for this
    // attitude the two changes cancel out.
    struct Case {
        const char* name;
        glm::quat device;
        int32_t camera;
        bool invert;
        glm::quat expected;  // (w, x, y, z)
    } cases[] = {
        {"back", glm::quat(1, 0, 0, 0), 1, false, glm::quat(h, -h, 0, 0)},
        {"back inverted", glm::quat(1, 0, 0, 0), 1, true, glm::quat(h, h, 0, 0)},
        {"front inverted", glm::quat(1, 0, 0, 0), 0, true, glm::quat(h, -h, 0, 0)},
        // The object turns with the device: the quarter turn, then the device's attitude.
        {"back tilted", tilt, 1, false, glm::conjugate(glm::quat(h, h, 0, 0)) * tilt},
    };
    for (const Case& c : cases) {
        // Each case gets its own scene, so no rotation or gyroscope state carries over from the
        // case before.
        Lens lens;
        lens.device->requestDeviceTrackingMode(Mode::Rotation);
        lens.device->getRotationOptions()->setInvertRotation(c.invert);
        MotionFrame frame;
        frame.cameraType = c.camera;
        frame.motion.isDataAvailable = true;
        // As the device-motion tracker writes a host attitude: its matrix's rows in order.
        frame.motion.rotationMatrix = glm::transpose(glm::mat3_cast(c.device));
        // Rotation mode must leave the position alone. The value is set before the frame and
        // compared exactly afterwards.
        lens.transform().setLocalPosition({1, 2, 3});
        lens.track(frame);
        expectQuat(lens.transform().getLocalRotation(), c.expected, c.name);
        EXPECT_EQ(lens.transform().getLocalPosition(), glm::vec3(1, 2, 3)) << c.name;
    }
    // No motion in the frame: the object stays.
    Lens lens;
    // The start value (w 0, y 1) is a half turn about y. Its dot product with either quarter turn
    // about x is 0, so an attitude written by mistake could not pass for it.
    lens.device->requestDeviceTrackingMode(Mode::Rotation);
    lens.transform().setLocalRotation(glm::quat(0, 0, 1, 0));
    lens.track(MotionFrame{});
    expectQuat(lens.transform().getLocalRotation(), glm::quat(0, 0, 1, 0), "no motion");
}

TEST(DeviceTracking, SurfaceAndWorldModesPlaceTheCameraFromTheSlamPose) {
    // The product applies the pitch first and the yaw second. Dropping the pitch from the waking
    // rotation therefore leaves exactly yaw30, which the World row expects.
    const glm::quat yaw30 = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0));
    const glm::quat pitched = yaw30 * glm::angleAxis(glm::radians(20.0f), glm::vec3(1, 0, 0));
    struct Case {
        const char* name;
        Mode mode;
        // The pose comes in metres and the object moves in units of a hundredth of that. Surface
        // starts from the scene origin and ignores where the object woke, so half a metre up gives
        // (0, 50, 0) and not (10, 70, 30).
        glm::vec3 camera;  // metres
        // For the World row, (0.1, 0.2, 0.3) m becomes (10, 20, 30) units. The yaw of 30 degrees
        // turns that into x = 8.66 + 15 = 23.66 and z = -5 + 25.98 = 20.98, with y still 20.
        // Adding the waking position (10, 20, 30) gives (33.66, 40, 50.98).
        glm::vec3 expected;
        glm::quat expectedRotation;
    } cases[] = {
        {"surface at the origin", Mode::Surface, {0, 0, 0}, {0, 0, 0}, glm::quat(1, 0, 0, 0)},
        {"surface half a metre up", Mode::Surface, {0, 0.5f, 0}, {0, 50, 0}, glm::quat(1, 0, 0, 0)},
        // Woke at (10, 20, 30) yawed 30° (its pitch dropped).
        {"world", Mode::World, {0.1f, 0.2f, 0.3f}, {33.66f, 40.0f, 50.98f}, yaw30},
    };
    for (const Case& c : cases) {
        // Core version 0 lies below the reset threshold, so the object keeps its waking placement
        // and the World row has an offset to apply.
        Lens lens(0, {10, 20, 30}, pitched);
        MotionFrame frame = worldFrame();
        lens.device->requestDeviceTrackingMode(Mode::World);  // supported once a frame says so
        lens.track(frame);
        // For the Surface rows this leaves a World mode that is already running, so they also
        // check that no World offset lingers in the result.
        lens.device->requestDeviceTrackingMode(c.mode);
        // A model-view matrix takes world points into camera space, so a camera pose has to be
        // inverted before it goes into the frame.
        frame.slam.modelViewMatrix = glm::inverse(glm::translate(glm::mat4(1.0f), c.camera));
        frame.slam.nativeTrackState = BV::SLAMTracker::NativeARTrackingState::Normal;
        lens.track(frame);
        // The expected numbers are rounded to two decimals, and the tolerance leaves room for
        // that.
        expectVec(lens.transform().getLocalPosition(), c.expected, 0.01f, c.name);
        expectQuat(lens.transform().getLocalRotation(), c.expectedRotation, c.name);
        // The value 8 is Normal, the ninth name in the list that scripts see, counting from 0.
        EXPECT_EQ(lens.device->getNativeARTrackingState(), 8) << c.name;

        frame.slam.isDataAvailable = false;  // no SLAM data: the object stays where it is
        // The matrix changes along with the flag. If the flag were ignored, the raised Surface
        // camera would fall back to the origin and the World one to its waking position.
        frame.slam.modelViewMatrix = glm::mat4(1.0f);
        lens.track(frame);
        expectVec(lens.transform().getLocalPosition(), c.expected, 0.01f, c.name);
    }
}

TEST(DeviceTracking, AwakeResetsTheWorldPlacementForNewerLenses) {
    // The two versions sit on either side of the threshold: 132 keeps the placement (4, 5, 6), and
    // 133 moves the object to the world origin.
    for (auto [version, expected] : {std::pair{132, glm::vec3(4, 5, 6)}, std::pair{133, glm::vec3(0.0f)}}) {
        Lens lens(version, {4, 5, 6});
        expectVec(lens.transform().getWorldPosition(), expected, 1e-6f, std::to_string(version));
        // The local offset follows the placement the object kept.
        EXPECT_EQ(glm::vec3(lens.device->getOriginMatrix()[3]), expected) << version;
    }
}

// A heading recovered with an arcsine only covers -90 to 90 degrees and would turn 120 into 60,
// since both have the same sine. The whole angle must survive.
TEST(DeviceTracking, WorldModeKeepsHeadingsPastAQuarterTurn) {
    const glm::quat heading = glm::angleAxis(glm::radians(120.0f), glm::vec3(0, 1, 0));
    // The roll of -15 degrees is about the object's own z axis and leaves its facing direction
    // unchanged, so removing it yields the plain heading.
    Lens lens(0, {0, 0, 0}, heading * glm::angleAxis(glm::radians(-15.0f), glm::vec3(0, 0, 1)));
    lens.device->requestDeviceTrackingMode(Mode::World);
    MotionFrame frame = worldFrame();
    frame.slam.modelViewMatrix = glm::inverse(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 1)));
    // This one frame both makes World supported and places the object, with no second frame
    // needed.
    lens.track(frame);
    expectQuat(lens.transform().getLocalRotation(), heading, "heading");
    // One metre along z becomes 100 units, and turned by 120 degrees it lands at about (86.6, 0,
    // -50).
    expectVec(lens.transform().getLocalPosition(), heading * glm::vec3(0, 0, 100), 1e-3f, "position");
}

TEST(DeviceTracking, ThePointCloudStaysInMetresThroughTheOffsetAndEmptiesWhenSwitchedOff) {
    // The object wakes at x = 100, which becomes the offset that the cloud is moved by. This
    // happens in Surface mode as well, although the camera pose ignores the offset there.
    Lens lens(0, {100, 0, 0});
    lens.device->requestDeviceTrackingMode(Mode::Surface);
    lens.device->getWorldOptions()->setEnablePointCloud(true);
    MotionFrame frame = worldFrame();
    auto cloud = std::make_shared<BV::WorldTrackingPointCloud>();
    cloud->positions = {{1, 2, 3}};
    // Positions and ids run in parallel, one id to each position.
    cloud->ids = {42};
    frame.slam.nativeWorldTrackingData.pointCloud = cloud;
    lens.track(frame);
    auto points = lens.device->getPointCloud();
    ASSERT_EQ(points->getPositions().size(), 1u);
    // The point is not multiplied by 100 as the camera position is. It goes from (1, 2, 3) to
    // (101, 2, 3) through the offset alone; scaling it first would give (200, 200, 300).
    EXPECT_EQ(points->getPositions()[0], glm::vec3(101, 2, 3));
    EXPECT_EQ(points->getIds(), std::vector<uint32_t>{42});

    lens.device->getWorldOptions()->setEnablePointCloud(false);
    lens.track(frame);
    // The handle was fetched while the option was on. The component empties that same object on
    // the next frame, so a holder sees the points disappear instead of keeping old ones.
    EXPECT_TRUE(points->getPositions().empty());
    BV::Testing::LogCapture log;
    // Asking for a new handle with the option off both throws and logs, and the log must hold the
    // message exactly once.
    EXPECT_THROW(lens.device->getPointCloud(), BV::Exception);
    EXPECT_EQ(log.count("Point cloud should be enabled in WorldTracking options before trying to access"), 1u);
}

TEST(DeviceTracking, WorldOptionsReachTheTrackingParameters) {
    using Planes = DeviceTracking::NativePlaneTrackingType;
    struct Case {
        Planes planes;
        bool horizontal, vertical;
    } cases[] = {{Planes::None, false, false},
                 {Planes::Horizontal, true, false},
                 {Planes::Vertical, false, true},
                 {Planes::Both, true, true}};
    // No mode is requested, so the options reach the parameters already in the default Surface
    // mode.
    Lens lens;
    auto& world = *lens.device->getWorldOptions();
    for (const Case& c : cases) {
        world.setWorldPlaneTrackingType(c.planes);
        BV::TrackingParameters parameters;
        // The flag starts as the opposite of what is expected, so the check shows that the
        // component writes false as well as true.
        parameters.slamParameters.horizontalPlanes = !c.horizontal;
        lens.device->updateTrackingParameters(parameters);
        EXPECT_EQ(parameters.slamParameters.horizontalPlanes, c.horizontal);
        EXPECT_EQ(parameters.slamParameters.verticalPlanes, c.vertical);
    }
    BV::TrackingParameters parameters;
    // Meshes are treated differently from horizontal planes: the option is off here, yet a true
    // that is already set survives. The component may add this wish but must not withdraw it.
    parameters.slamParameters.worldMeshes = true;  // another consumer's wish stays
    lens.device->updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.slamParameters.worldMeshes);
    EXPECT_FALSE(parameters.slamParameters.meshClassification);
    EXPECT_TRUE(parameters.worldTrackingSettings.adjustSixDofWithDepth);
    EXPECT_FALSE(parameters.worldTrackingSettings.adjustSixDofWithCameraHeight);
    // The same parameters object is updated again, so flags left false by the first pass must be
    // raised by the second.
    world.setEnableWorldMeshesClassificationTracking(true);
    world.setEnablePointCloud(true);
    lens.device->updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.slamParameters.meshClassification);
    EXPECT_TRUE(parameters.slamParameters.pointCloud);
}

TEST(DeviceTracking, OptionsSerializeTheirKeysOnlyAndDefaultWhenAbsent) {
    DeviceTracking::WorldOptions fresh;
    EXPECT_TRUE(fresh.getAdjustLunettixSixDofWithDepth());
    EXPECT_FALSE(fresh.getAdjustLunettixSixDofWithCameraHeight());
    EXPECT_FALSE(fresh.getPointCloudEnabled());
    EXPECT_EQ(fresh.getWorldPlaneTrackingType(), DeviceTracking::NativePlaneTrackingType::Horizontal);
    EXPECT_FALSE(fresh.getEnableWorldMeshesTracking());

    DeviceTracking::WorldOptions written;
    // Every option is moved away from the default checked above. A value lost on the way would
    // fall back to that default and be noticed.
    written.setAdjustLunettixSixDofWithDepth(false);
    written.setAdjustLunettixSixDofWithCameraHeight(true);
    written.setWorldPlaneTrackingType(DeviceTracking::NativePlaneTrackingType::Both);
    written.setEnablePointCloud(true);
    written.setEnableWorldMeshesTracking(true);
    DeviceTracking::WorldOptions read;
    roundTrip(written, read);
    EXPECT_FALSE(read.getAdjustLunettixSixDofWithDepth());
    EXPECT_TRUE(read.getAdjustLunettixSixDofWithCameraHeight());
    EXPECT_EQ(read.getWorldPlaneTrackingType(), DeviceTracking::NativePlaneTrackingType::Both);
    // Both flags were true in the written object, so reading false shows that they did not travel.
    EXPECT_FALSE(read.getPointCloudEnabled()) << "not serialized";
    EXPECT_FALSE(read.getEnableWorldMeshesTracking()) << "not serialized";

    // A component written in World mode reads back World, falling back until supported.
    Lens lens;
    lens.device->requestDeviceTrackingMode(Mode::World);
    lens.device->getRotationOptions()->setInvertRotation(true);
    DeviceTracking other;  // read before it wakes, as a loaded scene is
    // The reading component has no object and no scene, so reading the data and asking for the
    // modes must work without either. Its World mode is a stored wish, and with no frame seen it
    // acts as Rotation.
    roundTrip(*lens.device, other);
    EXPECT_EQ(other.getRequestedDeviceTrackingMode(), Mode::World);
    EXPECT_EQ(other.getActualDeviceTrackingMode(), Mode::Rotation);
    EXPECT_TRUE(other.getRotationOptions()->getInvertRotation());

    auto first = lens.device->getDeviceTrackingCaps(), second = lens.device->getDeviceTrackingCaps();
    // Each call builds a new capabilities object with the same contents, so callers should compare
    // fields and not identity.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getPlanesTrackingSupported(), second->getPlanesTrackingSupported());
    EXPECT_TRUE(first->isOfType("WorldTrackingCapabilities"));
}

TEST(DeviceTracking, ACopyKeepsModeAndEveryOption) {
    Lens lens;
    lens.device->requestDeviceTrackingMode(Mode::World);
    lens.device->getWorldOptions()->setAdjustLunettixSixDofWithCameraHeight(true);
    // The default is Horizontal, so Vertical can reach the clone only by being copied.
    lens.device->getWorldOptions()->setWorldPlaneTrackingType(DeviceTracking::NativePlaneTrackingType::Vertical);
    lens.device->getSurfaceOptions()->setEnhanceWithNativeAR(true);
    using GyroMode = Infrastructure::GyroscopeInitialization::GyroscopeInitializationMode;
    lens.device->setGyroInitializeMode(GyroMode::RelativeRotation);
    auto target = lens.scene->addSceneObject("copy");
    // The target object owns the copy.
    auto* clone = dynamic_cast<DeviceTracking*>(lens.device->copy(target.get(), nullptr));
    // The checks below dereference the clone, so the test has to stop here if the copy is not a
    // DeviceTracking.
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getRequestedDeviceTrackingMode(), Mode::World);
    EXPECT_TRUE(clone->getSurfaceOptions()->getEnhanceWithNativeAR());
    EXPECT_TRUE(clone->getWorldOptions()->getAdjustLunettixSixDofWithCameraHeight());
    EXPECT_EQ(clone->getWorldOptions()->getWorldPlaneTrackingType(), DeviceTracking::NativePlaneTrackingType::Vertical);
    // If the options were shared, changing them on one component would silently change the other.
    EXPECT_NE(clone->getWorldOptions(), lens.device->getWorldOptions()) << "its own options";
    EXPECT_EQ(clone->getGyroInitializeMode(), GyroMode::RelativeRotation);
}

TEST(DeviceTracking, SurfaceControlsReachTheTrackingSystemAndTheTrackingPointNeedsAFrame) {
    Lens lens;
    {
        // The inner block ends this capture before the later one starts. A zero y only logs a
        // message; it neither throws nor keeps the offset from being stored.
        BV::Testing::LogCapture log;
        lens.device->setWorldOriginOffset(glm::vec3(0.0f));
        EXPECT_EQ(log.count("Surface tracking mode requires non 0 y for world origin offset"), 1u);
    }
    EXPECT_EQ(lens.tracking().worldOriginOffset, glm::vec3(0.0f)) << "stored anyway";
    // The reset is left with the tracking system as a flag and a point. No frame follows, so both
    // can still be read back here.
    lens.device->resetTracking({0.25f, 0.75f});
    EXPECT_TRUE(lens.tracking().resetTrackingRequested);
    EXPECT_EQ(lens.tracking().resetTrackingPoint, glm::vec2(0.25f, 0.75f));
    lens.device->setWallModeEnabled(true);
    EXPECT_TRUE(lens.tracking().wallModeEnabled);

    BV::Testing::LogCapture log;
    // The tracking point comes from a frame, and before the first one the getter throws instead of
    // returning a default.
    EXPECT_THROW((void)lens.device->getTrackingPoint(), BV::Exception);
    MotionFrame frame = worldFrame();
    frame.slam.trackingPoint = {0.5f, 0.6f};
    // Only the tracking system gets this frame, which shows that the component reads the point
    // through the system and not from its own update.
    lens.tracking().update(&frame);
    EXPECT_EQ(lens.device->getTrackingPoint(), glm::vec2(0.5f, 0.6f));
    // The frame is declared after the lens and is destroyed first, so the system has to let go of
    // the tracking data while the frame still exists.
    lens.tracking().releaseTrackingData();
}

TEST(DeviceTrackingScript, MembersAndEnumerationsFollowTheLensLevel) {
    // The lower level sees more: everything checked after the `continue` below exists at 25, and a
    // sample of it must be undefined at 100.
    for (int32_t level : {25, 100}) {
        SCOPED_TRACE(level);
        auto scene = BV::Diorel::Testing::makeScene(level);
        auto object = scene->addSceneObject("camera");
        auto device = std::make_shared<DeviceTracking>();
        object->addComponent(device);
        // The lambda captures the shared pointer by value and so keeps the component alive. PUBLIC
        // makes the function reachable at both levels.
        scene->getScriptManager()->getBinder().addNativeFunction(
            "device", [device] { return device; }, Infrastructure::VisibilityLevel::PUBLIC);
        auto eval = [&](const std::string& source) { return BV::Diorel::Testing::evalScript(*scene, source); };
        EXPECT_EQ(eval("DeviceTrackingMode.World"), "2");
        EXPECT_EQ(eval("device().getRequestedDeviceTrackingMode()"), "1");
        EXPECT_EQ(eval("device().requestDeviceTrackingMode(7)"), "ERROR: Invalid DeviceTrackingMode");
        EXPECT_EQ(eval("device().isDeviceTrackingModeSupported(7)"), "ERROR: Unexpected tracking mode");
        // Even assigning the same object back is refused. The message names the property
        // 'rotation', not 'rotationOptions' as the script wrote it.
        EXPECT_EQ(eval("device().rotationOptions = device().rotationOptions"),
                  "ERROR: Overwriting 'rotation' property is not allowed");
        EXPECT_EQ(eval("device().worldOptions = null"), "ERROR: Overwriting 'world' property is not allowed");
        EXPECT_EQ(eval("typeof device().worldTrackingCapabilities.sceneReconstructionSupported"), "boolean");
        // Every read of the property gives a new object, so strict equality is false even for two
        // reads in a row.
        EXPECT_EQ(eval("device().worldTrackingCapabilities === device().worldTrackingCapabilities"), "false");
        // The options object itself cannot be replaced, but writing one of its fields reaches the
        // native component.
        eval("device().rotationOptions.invertRotation = true");
        EXPECT_TRUE(device->getRotationOptions()->getInvertRotation());
        if (level > 25) {
            // In a script, typeof on an unknown name gives "undefined" instead of throwing, so
            // even a bare enumeration name can be probed this way.
            for (const char* hidden :
                 {"typeof NativeARTrackingState", "typeof TrackerType", "typeof device().getPointCloud",
                  "typeof device().trackedPlanes", "typeof device().worldTrackingCapabilities.planesTrackingSupported",
                  "typeof device().worldOptions.pointCloudEnabled"})
                EXPECT_EQ(eval(hidden), "undefined") << hidden;
            continue;
        }
        EXPECT_EQ(eval("Object.keys(NativeARTrackingState).join()"),
                  "Unsupported,NotRunning,NotAvailable,Initializing,LimitedExcessiveMotion,"
                  "LimitedInsufficientFeatures,LimitedRelocalizing,Limited,Normal");
        // TrackerType and TrackerMode are both available as names and give values from the same 0
        // to 2 series.
        EXPECT_EQ(eval("[TrackerType.Local, TrackerMode.Global, TrackerType.GlobalOnly].join()"), "0,1,2");
        EXPECT_EQ(eval("NativePlaneTrackingType.Both"), "3");
        // Arguments are checked strictly: 1 is not accepted as a boolean, and null does not count
        // as a callback.
        EXPECT_EQ(eval("device().setWallModeEnabled(1)"), "ERROR: Argument 0: Value is not a boolean");
        EXPECT_EQ(eval("device().resetTracking()"), "ERROR: Wrong argument number count, expected 1, got 0");
        EXPECT_EQ(eval("device().setOnGyroscopeInitialized(null)"), "ERROR: Argument 0: expected EventCallback");
        EXPECT_EQ(eval("device().getPointCloud()"),
                  "ERROR: Point cloud should be enabled in WorldTracking options before trying to access");
        eval("device().worldOptions.pointCloudEnabled = true");
        // Once enabled, the cloud can be fetched before any frame has arrived, and it is then
        // empty.
        EXPECT_EQ(eval("device().getPointCloud().positions.length"), "0");
        EXPECT_EQ(eval("device().getPointCloud().ids = []"), "ERROR: Property is read-only");
        EXPECT_EQ(eval("device().trackedPlanes = []"), "ERROR: Property is read-only");
        // The type check does not answer to 'PointCloud', while the options object does answer to
        // its own name.
        EXPECT_EQ(eval("device().getPointCloud().isOfType('PointCloud')"), "false");
        EXPECT_EQ(eval("device().worldOptions.isOfType('WorldOptions')"), "true");
        // Choosing the Global tracker type from a script is translated into the surface option,
        // which is what a later Surface request reads.
        eval("device().setTrackerType(TrackerType.Global)");
        EXPECT_TRUE(device->getSurfaceOptions()->getEnhanceWithNativeAR());
    }
}

namespace {
BV::SixDofTransformElement pathEntry(glm::vec3 camera, double seconds) {
    BV::SixDofTransformElement entry;
    entry.transform = glm::inverse(glm::translate(glm::mat4(1.0f), camera));
    // The entry carries its time as the raw bytes of a double inside `extra`. Copying the bytes
    // avoids any demand on that buffer's alignment or type, but it must have room for a whole
    // double.
    std::memcpy(entry.extra, &seconds, sizeof seconds);
    return entry;
}
}  // namespace

TEST(DeviceTracking, DevicePathGivesThePosesAndTheEntryOfTheEngineTime) {
    Lens lens;
    // Without a series, the index is -1 and the path is empty, so callers must check before using
    // the index.
    EXPECT_EQ(lens.device->getDevicePathIndex(), -1);
    EXPECT_TRUE(lens.device->getDevicePath().empty());
    MotionFrame frame = worldFrame();
    frame.slam.slamSeries = std::make_shared<std::vector<BV::SixDofTransformElement>>(
        std::vector{pathEntry({0, 0, 0}, 1.0), pathEntry({0.1f, 0, 0}, 2.0), pathEntry({0.2f, 0.5f, 0}, 3.0)});
    lens.track(frame);

    const auto path = lens.device->getDevicePath();
    const auto sequence = lens.device->getTransformSequence();
    ASSERT_EQ(path.size(), 3u);
    ASSERT_EQ(sequence.size(), 3u);
    // Path entries are view matrices in metres, like the live pose. They are inverted and scaled
    // by 100, so a camera at (0.2, 0.5, 0) comes out at (20, 50, 0).
    expectVec(path[2]->getPosition(), {20, 50, 0}, 1e-4f, "basic transform");
    EXPECT_EQ(path[2]->getScale(), glm::vec3(1.0f));
    expectVec(sequence[1]->getLocalPosition(), {10, 0, 0}, 1e-4f, "transform");

    // The index is that of the last entry not later than the engine time: 2.5 lies between entries
    // 1 and 2 and gives 1. A time before the first entry gives 0, and one after the end gives the
    // last index.
    const struct {
        double now;
        int32_t index;
    } cases[] = {{0.5, 0}, {1.0, 0}, {2.0, 1}, {2.5, 1}, {9.0, 2}};
    for (const auto& c : cases) {
        BV::TimeMachine::Instance()->lastFrameTime = c.now;
        EXPECT_EQ(lens.device->getDevicePathIndex(), c.index) << c.now;
    }
    // The time machine is shared by the whole process, so the changed time must be put back before
    // other tests run.
    BV::TimeMachine::Instance()->reset();
}

TEST(DeviceTracking, DebugDrawingGoesToTheCamerasDebugRenderOnlyWhenAsked) {
    Lens lens;
    auto camera = std::make_shared<Components::Camera>();
    // The camera joins the object after the tracking component has woken, so the component cannot
    // depend on having found it while waking.
    lens.object->addComponent(camera);
    lens.device->requestDeviceTrackingMode(Mode::Surface);
    lens.device->getWorldOptions()->setEnablePointCloud(true);
    MotionFrame frame = worldFrame();
    auto cloud = std::make_shared<BV::WorldTrackingPointCloud>();
    cloud->positions = {{1, 2, 3}};
    cloud->ids = {1};
    frame.slam.nativeWorldTrackingData.pointCloud = cloud;
    const auto& debug = camera->getDebugRender();
    ASSERT_NE(debug, nullptr);

    // The frame already carries a point, so an empty result here comes from the switch and not
    // from a lack of data.
    lens.track(frame);
    EXPECT_TRUE(debug->isEmpty()) << "draw debug is off";
    lens.device->setDrawDebug(true);
    lens.track(frame);
    EXPECT_TRUE(debug->getBlendAvailable());
    EXPECT_FALSE(debug->isLinesTopologyMeshEmpty()) << "the point cloud's crosses";
    EXPECT_TRUE(debug->isTrianglesTopologyMeshEmpty()) << "no planes";

    auto plane = std::make_shared<BV::WorldTrackingPlane>();
    plane->nativeId = 4;
    plane->size = {50, 0, 50};
    // The plane is placed both in the current list and among the added ones, and after this frame
    // the system tracks it once.
    frame.slam.nativeWorldTrackingData.planes = {plane};
    frame.slam.nativeWorldTrackingData.planesAdded = {plane};
    lens.track(frame);
    ASSERT_EQ(lens.tracking().getTrackedPlanes().size(), 1u);
    EXPECT_FALSE(debug->isTrianglesTopologyMeshEmpty()) << "the plane's polygon";

    // The component's planes are its copy from the last frame with world-tracking data.
    EXPECT_EQ(lens.device->getTrackedPlanes(), lens.tracking().getTrackedPlanes());
    auto later = std::make_shared<BV::WorldTrackingPlane>();
    later->nativeId = 5;
    later->size = {50, 0, 50};
    // The plane goes straight to the system without a frame for the component. The system now has
    // two planes while the component still shows the one it copied.
    lens.tracking().preparePlanesAdded({later});
    ASSERT_EQ(lens.tracking().getTrackedPlanes().size(), 2u);
    EXPECT_EQ(lens.device->getTrackedPlanes().size(), 1u);
}
