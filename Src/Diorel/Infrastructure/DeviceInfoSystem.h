#pragma once
// What a lens learns of the device it runs on: the operating system as lenses were authored
// against it, the device class the host set, model and OS version texts, motion sensors
// and performance indexes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Common/DeviceProperties.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV {
// The operating systems scripts see as the enumeration "OS".
enum class TargetOS : int32_t { Android = 0, iOS = 1, MacOS = 2, Windows = 3, Linux = 4, Corvane = 5 };
}  // namespace BV

namespace BV::Diorel::Infrastructure {

namespace DeviceInfo {
constexpr int32_t ML_INDEX = 999;
// Lenses exported before this core version read the short model name.
constexpr int32_t FULL_DEVICE_NAME_CORE_VERSION = 109;
}  // namespace DeviceInfo

class DeviceInfoSystem final : public ScriptObject, public ISceneSystem {
public:
    class PerformanceIndexes final : public ScriptObject {
    public:
        bool isOfType(std::string_view name) const override {
            return name == "ScriptObject" || name == "PerformanceIndexes";
        }
        int32_t getMLIndex() const { return mlIndex_; }

    private:
        int32_t mlIndex_ = DeviceInfo::ML_INDEX;
    };

    explicit DeviceInfoSystem(Scene* scene);
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "DeviceInfoSystem"; }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "DeviceInfoSystem"; }

    TargetOS getOS() const { return TargetOS::MacOS; }
    std::string getTargetOS() const { return "macos"; }
    std::string getQuorOSVersion() const { return "0"; }
    TargetDeviceClass getDeviceClass() const;
    // Cached once a query answers non-empty text.
    std::string getDeviceModel();
    std::string getOsVersion();
    bool supportsNativeTracking() const { return false; }
    // The host's answer; 0 and a warning without a device-motion delegate.
    int32_t getDeviceMotionSensorPresence() const;
    const std::shared_ptr<PerformanceIndexes>& getPerformanceIndexes() const { return performanceIndexes_; }
    int32_t getMLIndex() const { return DeviceInfo::ML_INDEX; }

    static void bindScript(Scripting::Binder& binder);

private:
    Scene* scene_;
    std::string deviceModel_;
    std::string osVersion_;
    std::shared_ptr<PerformanceIndexes> performanceIndexes_;
};

}  // namespace BV::Diorel::Infrastructure
