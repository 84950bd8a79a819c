/*
 * Checks what the device-info system and the core version flags tell a lens script. Most tests
 * open a lens, evaluate one expression that joins several answers into a string, and compare the
 * whole string. The answers depend on process-wide device properties, on the host's motion
 * delegate and on the API level the lens is opened with, so each test sets the one it needs before
 * opening.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Common/DeviceProperties.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Infrastructure/DeviceInfoSystem.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/HostDelegates.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::StoreLens;

namespace {
struct Sensors final : BV::DeviceMotionTrackerDelegate {
    int describeSensors() override { return 6; }
    void startDeviceMotionUpdates(const BV::DeviceMotionTrackingParameters&, SamplesCallback) override {}
    void stopDeviceMotionUpdates() override {}
    bool getLatestDeviceMotionData(BV::DeviceMotionSample*) override { return false; }
    bool getDeviceMotionData(BV::Timestamp, BV::DeviceMotionSample&) override { return false; }
};

// Restores the process-wide device class.
struct DeviceClass {
    // Reads the old value before overwriting it, and the destructor puts it back even if the test
    // ends early. The object must be a named local, as an unnamed one would restore the value at
    // once.
    explicit DeviceClass(int value) : saved(BV::DeviceProperties::getTargetDeviceClass()) {
        BV::DeviceProperties::setTargetDeviceClass(value);
    }
    ~DeviceClass() { BV::DeviceProperties::setTargetDeviceClass(saved); }
    int saved;
};
}  // namespace

TEST(DeviceInfo, AnswersAsTheDesktopPlatform) {
    const DeviceClass desktop(3);
    StoreLens lens;
    lens.open();
    // Read by position: the two empty fields after the 0 are the device model and OS version, the
    // 3 is the class set by the guard above, and the final 0 is the sensor presence without a
    // motion delegate.
    EXPECT_EQ(lens.eval("[deviceInfoSystem.getOS(), OS.MacOS, deviceInfoSystem.getTargetOS(), "
                        "deviceInfoSystem.getQuorOSVersion(), deviceInfoSystem.getDeviceModel(), "
                        "deviceInfoSystem.getOsVersion(), deviceInfoSystem.supportsNativeTracking(), "
                        "deviceInfoSystem.performanceIndexes.ml, deviceInfoSystem.getDeviceClass(), "
                        "deviceInfoSystem.getDeviceMotionSensorPresence()].join()"),
              "2,2,macos,0,,,false,999,3,0");
    // The comma expression would give 1 if the assignment were accepted, so the error text proves
    // that it threw.
    EXPECT_EQ(lens.eval("(deviceInfoSystem.performanceIndexes = null, 1)"), "ERROR: Property is read-only");
    EXPECT_EQ(lens.eval("(deviceInfoSystem.performanceIndexes.ml = 1, 1)"), "ERROR: Property is read-only");
    auto& info = *lens.scene->getSystem<Infrastructure::DeviceInfoSystem>();
    EXPECT_EQ(info.getPerformanceIndexes(), info.getPerformanceIndexes()) << "one object for every read";
    EXPECT_EQ(lens.eval("deviceInfoSystem.isOfType('DeviceInfoSystem')"), "true");
}

TEST(DeviceInfo, AsksTheHostAboutMotionSensors) {
    auto sensors = std::make_shared<Sensors>();
    BV::EffectDelegates delegates;
    delegates.deviceMotionTracker = sensors;
    StoreLens lens(delegates);
    lens.open();
    EXPECT_EQ(lens.eval("deviceInfoSystem.getDeviceMotionSensorPresence()"), "6");
    // The answer falls to 0 only if this was the last strong reference; neither the delegates nor
    // the lens may keep the tracker alive.
    sensors.reset();
    EXPECT_EQ(lens.eval("deviceInfoSystem.getDeviceMotionSensorPresence()"), "0");
}

TEST(DeviceInfo, ShowsEachLevelItsOwnMembers) {
    // Higher levels show fewer members: level 50 loses getQuorOSVersion, coreVersionChecks and two
    // OS values, and level 100 loses getTargetOS as well.
    struct Case {
        int level;
        const char* expected;
    };
    // OS values, getQuorOSVersion, getTargetOS, getOS, ml, coreVersionChecks.
    const Case cases[] = {
        {25, "6,function,function,function,999,object"},
        {50, "4,undefined,function,function,999,undefined"},
        {100, "4,undefined,undefined,function,999,undefined"},
    };
    for (const auto& c : cases) {
        StoreLens lens;
        lens.open(nullptr, c.level);
        // typeof gives "undefined" for a global that does not exist instead of throwing, so the
        // same expression works at each level.
        EXPECT_EQ(lens.eval("[Object.keys(OS).length, typeof deviceInfoSystem.getQuorOSVersion, "
                            "typeof deviceInfoSystem.getTargetOS, typeof deviceInfoSystem.getOS, "
                            "deviceInfoSystem.performanceIndexes.ml, typeof coreVersionChecks].join()"),
                  c.expected)
            << c.level;
    }
}

TEST(CoreVersionChecks, ScriptFlagsSurviveLaterVersions) {
    EXPECT_EQ(Testing::makeScene()->getCoreVersionChecks()->coreVersion, 134) << "a scene that read no file";
    StoreLens lens;
    Scene& scene = lens.open();
    EXPECT_EQ(scene.getCoreVersionChecks()->coreVersion, 134);
    // The first flag is forced twice on purpose: repeating it must leave it set, as the final
    // comparison with exactly two flags shows.
    lens.eval(
        "(coreVersionChecks.forceFixedMeshQuorInternalTransformBehavior(), "
        "coreVersionChecks.forceFixedMeshQuorInternalTransformBehavior(), "
        "coreVersionChecks.forceWorldSpaceRectForText())");
    // Changing the version afterwards must replace 134 with 97 but leave the script's flags alone.
    scene.setExporterCoreVersion(97);
    const auto* checks = scene.getCoreVersionChecks();
    EXPECT_EQ(checks->coreVersion, 97);
    EXPECT_EQ(checks->secondary, Infrastructure::CoreVersionOverride::FIXED_MESH_QUOR_INTERNAL_TRANSFORM |
                                     Infrastructure::CoreVersionOverride::WORLD_SPACE_RECT_FOR_TEXT);
}
