#pragma once
// The device the engine runs on: model, vendor and versions (all empty on this
// platform), their engine numbers, and the device class the engine targets.

#include "Src/Common/VersionNumber.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace BV {

using TargetDeviceClass = std::int32_t;

namespace DeviceModels {
constexpr int UNKNOWN = 0;
}

class DeviceProperties {
public:
    static std::string getModel();
    static std::string getFullDeviceName();
    static std::string getVendor();
    static std::string getOsVersion();
    static std::string getDeviceVersion();
    static int getDeviceModelInternal(const std::string& modelName);
    static bool supportsNativeTracking(int trackingRequirement);
    [[noreturn]] static int getSdkVersion();

    // Made once per process.
    static const VersionNumber& osVersion();
    static const VersionNumber& deviceVersion();
    static int deviceModel();
    static int deviceVendor();

    static TargetDeviceClass getTargetDeviceClass();
    static void setTargetDeviceClass(TargetDeviceClass deviceClass);

    // The tables behind deviceModel and deviceVendor (exact, case-sensitive match).
    static int deviceModelFromName(std::string_view modelName);
    static int deviceVendorFromName(std::string_view vendorName);
};

// How the device is held; this platform has no sensor and reports nothing.
class IDeviceOrientationAccessor {
public:
    virtual std::int32_t deviceOrientation() = 0;
    virtual bool isAvailable() = 0;
    virtual ~IDeviceOrientationAccessor() = default;
};

class DummyDeviceOrientationAccessor : public IDeviceOrientationAccessor {
public:
    std::int32_t deviceOrientation() override { return 0; }
    bool isAvailable() override { return false; }
};

class DeviceOrientationAccessorFactory {
public:
    static std::unique_ptr<IDeviceOrientationAccessor> getDeviceOrientationAccessor();
};

}  // namespace BV
