/*
 * Supplies device facts: model and vendor numbers looked up by name in small tables, version
 * numbers, and a device class shared by the whole process. The model, vendor and version getters
 * work out their answer on the first call and keep it in a function-local static, so later calls
 * return the same result. The device class differs in that it can be replaced at any time.
 */
#include "Src/Common/DeviceProperties.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"

#include <atomic>

namespace BV {

namespace {

struct NamedNumber {
    std::string_view name;
    int number;
};

// Names are compared whole and with case, so an entry that merely begins a longer name does not
// match it. Several names may share a number, as with 7.
constexpr NamedNumber MODEL_TABLE[] = {
    {"Pixel 2 XL", 6}, {"Pixel 2", 5},   {"Pixel XL", 4}, {"Pixel", 3}, {"MotoG3", 2},
    {"ASUS_T00J", 7},  {"ASUS_T00F", 7}, {"iPhone", 8},   {"iPad", 9},  {"iPod", 10},
    {"m2", 11},        {"MYA-U29", 12},  {"TRT-LX1", 13},
};
constexpr NamedNumber VENDOR_TABLE[] = {{"motorola", 1}, {"LGE", 2}};

// Atomic so that one thread may set the class while others read it without a lock.
std::atomic<TargetDeviceClass> targetDeviceClass{2};

}  // namespace

std::string DeviceProperties::getModel() { return {}; }
std::string DeviceProperties::getFullDeviceName() { return {}; }
std::string DeviceProperties::getVendor() { return {}; }
std::string DeviceProperties::getOsVersion() { return {}; }
std::string DeviceProperties::getDeviceVersion() { return {}; }
int DeviceProperties::getDeviceModelInternal(const std::string&) { return 0; }
bool DeviceProperties::supportsNativeTracking(int) { return false; }

// There is no fallback value, so shared code must avoid this call off Android or catch the
// exception.
int DeviceProperties::getSdkVersion() { throw Exception("getSdkVersion is not applicable on non-Android platforms."); }

const VersionNumber& DeviceProperties::osVersion() {
    static const VersionNumber version(getOsVersion(), '.');
    return version;
}

const VersionNumber& DeviceProperties::deviceVersion() {
    static const VersionNumber version(getDeviceVersion(), ',');
    return version;
}

int DeviceProperties::deviceModelFromName(std::string_view modelName) {
    for (const NamedNumber& entry : MODEL_TABLE)
        if (entry.name == modelName)
            return entry.number;
    return DeviceModels::UNKNOWN;
}

int DeviceProperties::deviceVendorFromName(std::string_view vendorName) {
    for (const NamedNumber& entry : VENDOR_TABLE)
        if (entry.name == vendorName)
            return entry.number;
    // The table's numbers start at 1, so 0 can only mean that no entry matched.
    return 0;
}

int DeviceProperties::deviceModel() {
    // Running the lookup inside the static's initialiser means the unknown-model message is logged
    // at most once, and concurrent first callers wait for a single result.
    static const int model = [] {
        const std::string name = getModel();
        const int number = deviceModelFromName(name);
        if (number == DeviceModels::UNKNOWN)
            BV_LOG_DEBUG("[Vistrel][DeviceModel] Unknown device model %s\n", name.c_str());
        return number;
    }();
    return model;
}

int DeviceProperties::deviceVendor() {
    static const int vendor = deviceVendorFromName(getVendor());
    return vendor;
}

TargetDeviceClass DeviceProperties::getTargetDeviceClass() { return targetDeviceClass.load(); }

void DeviceProperties::setTargetDeviceClass(TargetDeviceClass deviceClass) { targetDeviceClass.exchange(deviceClass); }

// Each call creates a new accessor, which the caller owns.
std::unique_ptr<IDeviceOrientationAccessor> DeviceOrientationAccessorFactory::getDeviceOrientationAccessor() {
    return std::make_unique<DummyDeviceOrientationAccessor>();
}

}  // namespace BV
