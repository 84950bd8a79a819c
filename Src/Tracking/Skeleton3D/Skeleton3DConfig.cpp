#include "Src/Tracking/Skeleton3D/Skeleton3DConfig.h"

#include "Src/Common/ExceptionBase.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace BV::Tracking::Skeleton3D {

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* key, nlohmann::json::value_t type) {
    const auto found = object.find(key);
    const bool number = type == nlohmann::json::value_t::number_float;
    if (found == object.end() || (number ? !found->is_number() : found->type() != type))
        throw Exception(std::string("[Skeleton3D] sk3d_config.json: \"") + key + "\" is missing or of the wrong type");
    return *found;
}

glm::mat4 matrixOf(const nlohmann::json& numbers) {
    glm::mat4 matrix(1.0f);
    float* storage = &matrix[0][0];
    int used = 0;
    for (const nlohmann::json& value : numbers) {
        if (used == 16)
            break;
        if (!value.is_number())
            throw Exception("[Skeleton3D] sk3d_config.json: a pose holds something other than numbers");
        storage[used++] = value.get<float>();
    }
    return matrix;
}

// The integer part, toward zero; out-of-range values are refused rather than wrapped.
std::int32_t parentOf(const nlohmann::json& value) {
    const double parent = std::trunc(value.get<double>());
    if (!(parent >= std::numeric_limits<std::int32_t>::min() && parent <= std::numeric_limits<std::int32_t>::max()))
        throw Exception("[Skeleton3D] sk3d_config.json: a parent index is out of range");
    return static_cast<std::int32_t>(parent);
}

}  // namespace

Skeleton3DConfig parseSkeleton3DConfig(const std::string& text) {
    using Type = nlohmann::json::value_t;
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        throw Exception("[Skeleton3D] sk3d_config.json is not a JSON object");
    const nlohmann::json& definitions = member(root, "jointsDefinition", Type::array);
    Skeleton3DConfig config;
    config.neutralSkeleton.joints.reserve(definitions.size());
    for (const nlohmann::json& entry : definitions) {
        if (!entry.is_object())
            throw Exception("[Skeleton3D] sk3d_config.json: a joint definition is not an object");
        Skeleton3DJoint joint;
        joint.name = member(entry, "name", Type::string).get<std::string>();
        joint.nativeName = member(entry, "nativeName", Type::string).get<std::string>();
        joint.parentIndex = parentOf(member(entry, "parent", Type::number_float));
        const nlohmann::json& pose = member(entry, "neutralPose", Type::object);
        joint.localTransform = matrixOf(member(pose, "local", Type::array));
        joint.modelTransform = matrixOf(member(pose, "model", Type::array));
        const auto index = static_cast<std::uint32_t>(config.neutralSkeleton.joints.size());
        config.nativeNameIndex[joint.nativeName] = index;
        config.neutralSkeleton.jointDefinitions[joint.name] = index;
        config.neutralSkeleton.joints.push_back(std::move(joint));
    }
    return config;
}

}  // namespace BV::Tracking::Skeleton3D
