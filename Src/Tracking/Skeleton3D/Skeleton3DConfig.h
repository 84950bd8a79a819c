#pragma once
// The lens's 3D skeleton from "sk3d_config.json": per joint its name, the
// platform's name, its parent (the integer part; -1 a root) and its neutral
// local and model poses (up to 16 numbers each, column by column, over the
// identity).

#include "Src/Tracking/TrackerRecords.h"

#include <string>
#include <unordered_map>

namespace BV::Tracking::Skeleton3D {

namespace Skeleton3DConfigConstants {
constexpr const char* FILE_NAME = "sk3d_config.json";
}

struct Skeleton3DConfig {
    Skeleton3DData neutralSkeleton;
    std::unordered_map<std::string, std::uint32_t> nativeNameIndex;  // platform name to joint position
};

// Throws BV::Exception for a text that is no JSON object with every key of the right type.
Skeleton3DConfig parseSkeleton3DConfig(const std::string& text);

}  // namespace BV::Tracking::Skeleton3D
