#pragma once
// Configuration values shared by the neural vision systems: the Core ML mode
// and crop type from their strings, the per-device section key, inference
// back ends by name, and paddings as JSON. Also the base of configuration
// classes that fill themselves from a JSON file.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "src/ZavaVid/Backend.h"

namespace OE {

class JsonFileReader;

// 0 and 1 the lowest class, 2 the middle, 3 and above the highest.
enum TargetDeviceClass : int {};

struct Padding {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
};

void to_json(nlohmann::json& json, const Padding& padding);
// Reads each member present; missing ones (or a non-object) leave the field.
// A member that is not a number throws the JSON library's type error.
void from_json(const nlohmann::json& json, Padding& padding);

class IConfig {
public:
    enum CoreMLMode : int { Disabled = 0, CPU = 1, Auto = 2 };
    enum CropType : int { Pad = 0, Random = 1 };

    virtual ~IConfig() = default;
    // True when the loaded configuration can be used; a wrong JSON type throws.
    virtual bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) = 0;

    // Exact matches; anything else logs "Wrong CoreML mode." and gives Disabled.
    static CoreMLMode ConvertStringToCoreMLMode(const std::string& mode);
    // "" gives Pad silently; anything unknown logs "Unsupported crop type".
    static CropType ConvertStringToCropType(const std::string& type);
    // "ios_low_end", "ios_mid_end" or "ios_high_end" (negative classes are highest).
    static std::string GetDeviceClassKey(TargetDeviceClass deviceClass);
    // Exact names, order and duplicates kept; an unknown name throws
    // std::out_of_range("unordered_map::at: key not found").
    static std::vector<ZavaVid::Backend::Type> MapToBackendTypes(const std::vector<std::string>& names);

    // Whether detection runs in the background; set by the owner, never by Load.
    bool runAsync = true;
};

}  // namespace OE
